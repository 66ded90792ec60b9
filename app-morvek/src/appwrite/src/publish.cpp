/*
 * Publishes a lesson file to the remote service and can then attach it to a curriculum node.
 * publish_lesson_task checks the file and the configuration synchronously, then starts a chain of
 * requests: look up the document, create or update it, and set the node's lesson. Each stage
 * starts from the completion of the one before, and the first failure ends the chain with a failed
 * status. The returned handle keeps the client alive, so it must be held until the final status
 * has been written.
 */
#include "app/appwrite/publish.hpp"

#include <memory>

#include "app/appwrite/config.hpp"
#include "app/appwrite/curriculum.hpp"

namespace app::appwrite {

std::string_view outcome_text(UpsertOutcome outcome) {
  switch (outcome) {
    case UpsertOutcome::Created: return "đã tạo";
    case UpsertOutcome::Updated: return "đã cập nhật";
  }
  return {};
}

// The lesson's own id is the document id, so publishing the same lesson again finds the earlier
// document and updates it. The client is captured by reference further down and must still exist
// when the lookup completes.
void upsert_lesson(AppwriteClient& client, const engine::Lesson& lesson, Completion<Upserted, PublishError> done) {
  auto document = lesson_to_document(lesson);
  if (!document) {
    // Deferred so that the completion runs after this function has returned, as it does for a
    // failure that comes from a request.
    client.defer([done = std::move(done), e = std::move(document.error())]() mutable { done(std::unexpected(e)); });
    return;
  }
  // Shared because the document is needed by the lookup, by the write that follows and by the
  // final result, each of which outlives this call.
  auto doc = std::make_shared<LessonDocument>(std::move(*document));
  const std::string& collection = client.config().lessons_collection;
  client.get_document(
      collection, doc->id,
      [&client, collection, doc, done = std::move(done)](std::expected<std::optional<json::Value>, AppwriteError> found) mutable {
        if (!found) return done(std::unexpected(PublishError{std::move(found.error())}));
        // A lookup that succeeds but finds nothing is an empty optional, not an error, and that is
        // what selects creation.
        const UpsertOutcome outcome = found->has_value() ? UpsertOutcome::Updated : UpsertOutcome::Created;
        // Built once before the branch because done can be moved only once; either write then
        // takes over the same completion.
        auto written = [doc, outcome, done = std::move(done)](std::expected<json::Value, AppwriteError> r) mutable {
          if (!r) return done(std::unexpected(PublishError{std::move(r.error())}));
          done(Upserted{outcome, doc->id});
        };
        if (outcome == UpsertOutcome::Created)
          client.create_document(collection, doc->id, doc->data, std::move(written));
        else
          client.update_document(collection, doc->id, doc->data, std::move(written));
      });
}

std::shared_ptr<void> publish_lesson_task(PublishRequest request, LessonFileReader read_lesson_file,
                                          StatusWriter write_status, ClientOptions options) {
  auto failed = [](std::string text) { return PublishStatus{PublishStatus::Kind::Failed, std::move(text)}; };
  auto file = read_lesson_file(request.path);
  // These early exits write the status before returning, and the null handle tells the caller that
  // no request is pending.
  if (!file) return write_status(failed("Không đọc được lesson: " + file.error())), nullptr;
  if (!file->ready) return write_status(failed("Bài chưa Ready — không thể đăng.")), nullptr;
  if (!file->released) return write_status(failed("Bài chưa có release đã duyệt — không thể đăng.")), nullptr;
  // Read only once the file has passed, so an unready lesson is reported as such even when the
  // environment is incomplete.
  auto config = load_remote_config();
  if (!config) return write_status(failed(PublishError{std::move(config.error())}.text())), nullptr;

  // The holder of the handle owns the client; the completions only look it up, and a client that is gone drops
  // them uncalled, so nothing is sent for a publish that nobody waits for.
  auto client = std::make_shared<AppwriteClient>(std::move(*config), options);
  // skip_attach wins over a given node: with both set, the lesson is published and the node is
  // left alone.
  const bool attach = !request.skip_attach && request.node_id.has_value();
  upsert_lesson(
      *client, file->lesson,
      [weak = std::weak_ptr<AppwriteClient>(client), attach, node_id = request.node_id.value_or(""), failed,
       write_status = std::move(write_status)](std::expected<Upserted, PublishError> upserted) mutable {
        if (!upserted) return write_status(failed("Upsert thất bại: " + upserted.error().text()));
        const std::string action(outcome_text(upserted->outcome));
        if (!attach)
          return write_status(
              PublishStatus{PublishStatus::Kind::Done, "Đã đăng lesson (" + action + "): " + upserted->document_id});
        auto client = weak.lock();
        if (!client) return;
        // Starts only after the lesson is stored, so the node never points to a document whose
        // write failed.
        set_node_lesson(*client, node_id, upserted->document_id,
                        [action, node_id, failed,
                         write_status = std::move(write_status)](std::expected<void, CurriculumError> r) mutable {
                          if (!r)
                            return write_status(failed("Đăng lesson OK nhưng gắn node thất bại: " + r.error().text()));
                          write_status(PublishStatus{PublishStatus::Kind::Done,
                                                     "Đã đăng (" + action + ") và gắn vào node " + node_id + "."});
                        });
      });
  return client;
}

}  // namespace app::appwrite
