// The phone table and its file: the entries of the current phone file in
// memory, reading them, rewriting the whole file safely (a temporary file in
// the same directory, flushed and renamed over the old one), writing one
// entry in place, sorting, opening a file with its marks normalised, and the
// per-entry transfer statistics.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dialing/phone_entry.h"

struct PhoneBook {
  std::array<PhoneEntry, kPhoneEntries> entries{};
  std::string path;  // the phone file
};

// The program's phone table (user-interface thread).
PhoneBook& phone_book();
// Index of the entry of the last successful connection; 0 at start.
extern uint16_t connected_entry;

// Entries before the first empty name.
int EntryCount(const PhoneBook& book);
// Index of the entry named `name` (case-insensitive), or -1.
int FindEntry(const PhoneBook& book, std::string_view name);

// Reads up to 300 records from book.path into the table from slot 0, up to
// and including the first record whose name is empty. Slots past what was
// read keep their contents. False (table untouched) when the file cannot be
// opened. A short last record is ignored.
bool LoadPhoneTable(PhoneBook& book);
// Sets the path, clears the table, loads it and normalises the marks (2
// becomes 1, 3 becomes 0), writing each changed entry back in place.
void OpenPhoneFile(PhoneBook& book, const std::string& path);
// Rewrites the file with the first `count` non-empty entries in table order,
// then a terminating record when fewer than 300 were written, through a
// temporary file renamed over the old one; then reloads. On failure the old
// file and the table stay as they were and false is returned.
bool SavePhoneTable(PhoneBook& book, int count);
// Writes entry `index` in place. Does nothing (false) when the file does not
// exist or cannot be written.
bool WriteEntry(const PhoneBook& book, int index);
// Creates an empty phone file unless it exists; an existing file is not changed.
bool CreatePhoneFile(const std::string& path);

// Sort keys: 2 * item + order (order 1 descending).
enum SortItem : int {
  kSortName, kSortNumber, kSortBaud, kSortLastOn, kSortTimesOn,
  kSortDownloadCps, kSortUploadCps, kSortPrefix, kSortSuffix, kSortItems
};
// The list texts of the sort items.
const char* SortItemText(int item);
// Sorts the entries before the first empty name; entries equal on the key
// (and on the name where the key breaks ties by name) keep their order.
void SortPhoneTable(PhoneBook& book, int sort_key);

// Sorts, then rewrites the file in the new order and reloads it.
bool SortAndSave(PhoneBook& book, int sort_key);

// The statistics of a completed file transfer, into the entry `index`:
// the running mean of the per-file rates, and the file count. Written in place.
enum class TransferSide { kDownload, kUpload };
void RecordEntryTransfer(PhoneBook& book, int index, TransferSide side, int64_t cps);
// Fills a new entry as the Add command does.
PhoneEntry NewEntry(std::string_view name, uint32_t baud, uint16_t terminal, int64_t now);
// "Www Mmm dd hh:mm:ss yyyy" in local time.
std::string LocalTime24(int64_t seconds);
