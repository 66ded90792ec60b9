#pragma once
// The generate button's action: one "generate_pack" request built from the form, the scope and the settings,
// handed to the generation coroutine without waiting, with a fresh event log that names the new pack.

#include <string>

#include "app/ipc/protocol.hpp"
#include "app/views/sections/live_section.hpp"

namespace app {

// The request as the form, the scope and the settings hold it now, with `pack_id`. Every text is taken as held
// (nothing trimmed or checked); rotation count, block types (in the set's byte order) and style are always there;
// "max_lessons" only when the form holds a number. No correlation.
GeneratePack generate_pack_request(const LiveHandles& live, std::string pack_id);

// Makes a new pack id ("pack-" and a time-ordered UUID), restarts the log with
// "[client] Sending generate_pack request ({pack id})…" and sends the request. The API key goes only into the
// request. Nothing else is written; the supervisor answers through the status, the draft and the pack view.
void start_generate_pack(const LiveHandles& live);

// Empties the log and appends `line`, in one write.
void live_log_restart(ui::Signal<EventLog> log, std::string line);

// Appends `line` to the log, keeping the earlier lines, in one write.
void live_log_append(ui::Signal<EventLog> log, std::string line);

}  // namespace app
