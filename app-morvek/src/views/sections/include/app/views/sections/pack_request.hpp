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

// Whether a generation request may be built now with the settings' API key. While the stored key is still being
// read (and the author typed none) it waits for the read to end, counted in the form's `key_wait`, which the
// section shows; after a read that failed it refuses, with the reason in `key_wait.refused`, rather than send an
// empty key. A key typed, kept in settings.json or given by the environment, or a read that found none, passes.
ui::Task<bool> api_key_ready(LiveHandles live);

// Once `api_key_ready` passes: makes a new pack id ("pack-" and a time-ordered UUID), restarts the log with
// "[client] Sending generate_pack request ({pack id})…" and sends the request. The API key goes only into the
// request. Nothing else is written; the supervisor answers through the status, the draft and the pack view. A
// click while a request already waits for the key is dropped.
void start_generate_pack(const LiveHandles& live, const ui::Spawner& tasks);

// Empties the log and appends `line`, in one write.
void live_log_restart(ui::Signal<EventLog> log, std::string line);

// Appends `line` to the log, keeping the earlier lines, in one write.
void live_log_append(ui::Signal<EventLog> log, std::string line);

}  // namespace app
