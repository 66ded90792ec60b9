// What the library's end-to-end cases need beside the real program:
//   library_e2e_fixture seed FOLDER EXTRA [long]
//                                           writes the lessons folder: three lessons (one ready and released, one
//                                           ready, one still generating in a pack folder), a broken file, a
//                                           release record and EXTRA practice lessons, all with fixed times; with
//                                           "long", also a released lesson whose title and id are long words;
//   library_e2e_fixture serve               runs the stand-in of the remote database with one curriculum graph and
//                                           its nodes (and a graph with a long title), prints its endpoint, answers
//                                           GET /dump with what it holds and a read of a lesson whose id begins
//                                           "tu-dai" with a status 500 whose long body has no break; it ends when
//                                           its standard input closes.

#include <glib-unix.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "fake_appwrite.hpp"
#include "library_fixture.hpp"
#include "testing/env.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = engine::json;
using app::library_testing::SeedLesson;
using app::library_testing::put_lesson;

// A title and an id of one long word each, and the answer of a failing server to it: 300 characters and more
// without a place to break a line.
const std::string kLongTitle = "Đại" + std::string(300, 'x');
const std::string kLongId = "tu-dai-" + std::string(200, 'y');

int seed(const fs::path& folder, int extra, bool long_words) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
  const std::int64_t day = 86'400;
  put_lesson(folder, {"dai-so-co-ban", "Đại số cơ bản", app::GenerationReady{}, 2, now - 3 * day});
  app::library_testing::put_release(folder, app::library_testing::lesson("dai-so-co-ban", "Đại số cơ bản"),
                                    "dai-so-co-ban-r1");
  put_lesson(folder, {"hinh-hoc-phang", "Hình học phẳng", app::GenerationReady{}, 0, now - 1 * day});
  put_lesson(folder / "pack-0190a1b2", {"phan-so", "Phân số", app::GenerationGenerating{2}, 0, now - 2 * day});
  testing_support::write_text(folder / "pack-0190a1b2" / "pack_manifest.json", "{}");
  testing_support::write_text(folder / "hong.json", "{\"schema_version\": \"morvek-v3.0\", \"lesson\": ");
  if (long_words) {
    put_lesson(folder, {kLongId, kLongTitle, app::GenerationReady{}, 0, now - 5 * day});
    app::library_testing::put_release(folder, app::library_testing::lesson(kLongId, kLongTitle), "tu-dai-r1");
  }
  for (int i = 0; i < extra; ++i) {
    char id[32];
    std::snprintf(id, sizeof id, "luyen-tap-%03d", i);
    char title[64];
    std::snprintf(title, sizeof title, "Luyện tập số %03d", i);
    put_lesson(folder / "luyen-tap", {id, title, app::GenerationReady{}, 0, now - 10 * day - i * 60});
  }
  return 0;
}

json::Value doc(json::Object o) { return json::Value(std::move(o)); }

int serve() {
  app::appwrite::testing::FakeAppwrite fake;
  fake.put("CurriculumGraphs", doc({{"$id", "toan-6"}, {"title", "Toán 6"}, {"domain", "math"}}));
  for (const auto& [id, title, topic] : {std::tuple{"n1", "Phân số", "fractions"}, {"n2", "Số thập phân", "decimals"}})
    fake.put("CurriculumNodes", doc({{"$id", id}, {"title", title}, {"topic", topic}, {"graph_id", "toan-6"}}));
  using app::appwrite::testing::Fault;
  using app::appwrite::testing::RecordedRequest;
  fake.put("CurriculumGraphs", doc({{"$id", "dai"}, {"title", "Toán" + std::string(200, 'z')}, {"domain", "math"}}));
  fake.fault = [&fake](const RecordedRequest& r) -> std::optional<Fault> {
    if (r.method == "GET" && r.path.find("/collections/Lessons/documents/tu-dai") != std::string::npos)
      return Fault{500, "<html>" + std::string(5000, 'e') + "</html>", false};
    if (r.path != "/dump") return std::nullopt;
    json::Array requests;
    for (const auto& q : fake.requests())
      if (q.path != "/dump") requests.push_back(json::Value(q.method + " " + q.path));
    json::Array lessons, nodes;
    for (auto& d : fake.documents("Lessons")) lessons.push_back(d);
    for (auto& d : fake.documents("CurriculumNodes")) nodes.push_back(d);
    json::Object state{{"lessons", json::Value(std::move(lessons))},
                       {"nodes", json::Value(std::move(nodes))},
                       {"requests", json::Value(std::move(requests))}};
    return Fault{200, json::write(json::Value(std::move(state))), false};
  };
  std::printf("%s\n", fake.endpoint().c_str());
  std::fflush(stdout);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                [](int fd, GIOCondition, gpointer data) -> gboolean {
                  char buf[64];
                  if (::read(fd, buf, sizeof buf) > 0) return G_SOURCE_CONTINUE;
                  g_main_loop_quit(static_cast<GMainLoop*>(data));
                  return G_SOURCE_REMOVE;
                },
                loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || (argc == 5 && std::strcmp(argv[4], "long") == 0)) && std::strcmp(argv[1], "seed") == 0)
    return seed(argv[2], std::atoi(argv[3]), argc == 5);
  if (argc == 2 && std::strcmp(argv[1], "serve") == 0) return serve();
  std::fprintf(stderr, "usage: library_e2e_fixture seed FOLDER EXTRA [long] | serve\n");
  return 2;
}
