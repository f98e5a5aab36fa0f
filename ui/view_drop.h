// The terminal view as a drop target: files dropped on it become an upload
// with the protocol of the connected phone entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QMimeData;

// The protocol name that the drop help names for a phone entry's `protocol`
// value (with its trailing space, "unknown " for any other value).
const char* DropProtocolName(uint16_t protocol);
std::string DropHelpText(uint16_t protocol);

// Whether a drag is taken: it carries file names and Transfer is enabled.
bool AcceptsDroppedFiles(const QMimeData* mime, bool transfer_enabled);
// The local files a drop names, in order (other addresses are left out).
std::vector<std::string> DroppedLocalFiles(const QMimeData& mime);

// Fills the transfer request from dropped names: the protocol comes from the
// connected entry (connected_entry_protocol()); every item is expanded
// (folders, wildcards) into the file list, whatever the protocol, up to
// MAX_TRANSFER_FILES ("Maximum Files!" once reached), and the first becomes
// the file name. Then `upload` runs (empty: Upload is posted to the main
// window). Nothing usable: "No Valid File Names were passed." is posted and
// false returned.
bool DropUpload(const std::vector<std::string>& paths, const std::function<void()>& upload = {});
