#pragma once
// The publish dialog: one saved lesson sent to the remote database and, optionally, attached to a node of a
// curriculum graph there.

#include <expected>
#include <filesystem>
#include <string>

#include "app/appwrite/publish.hpp"
#include "app/library_scan/library_scan.hpp"
#include "ui/component.hpp"

namespace app {

// Lists the curriculum graphs when mounted and the nodes of the graph chosen; "Đăng" starts the publish task,
// whose one result it shows. It can be closed while a request is under way: the result that comes later is
// dropped. Every remote step loads the configuration afresh and builds its own client.
struct PublishDialogProps {
  LibraryRow row;  // the lesson: its title, lesson id and path
  std::filesystem::path lessons_root;  // the folder the row was scanned from, whose links its release may follow
  ui::Callback<void()> on_close;

  bool operator==(const PublishDialogProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// What the publish task needs of a lesson file as it is now: its lesson, whether generation is ready and whether it
// is released as the list would find it (lesson_file_released under `lessons_root`); on failure the text of the
// lesson-file error.
std::expected<appwrite::PublishableLesson, std::string> read_publishable_lesson(
    const std::filesystem::path& path, const std::filesystem::path& lessons_root);

}  // namespace app
