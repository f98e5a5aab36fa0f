// The protocol table: every lookup leads back to the same row, the values
// the dialogs, the dialing directory and the REXX requests use are the ones
// they have always had, and the engine columns hold what the program runs.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "transfer/engines.h"
#include "transfer/protocols.h"

namespace {

// Checks the protocol table from several sides: row by row against a hand-written copy, through
// the lookups by code, button and REXX request, and through the engines registered for a protocol
// and direction. Found rows are compared by address, so a lookup must return the table's own row
// and not an equal one. Null texts pass through one helper that turns them into "(none)", so they
// can be compared and printed like the others. Engine registrations live outside the tests: they
// have to be made before FindEngine can return them, and they stay until replaced or cleared.
std::string Text(const char* s) { return s ? s : "(none)"; }

struct Expected {
  TransferProtocol code;
  // 0 means no button, as for CisBAuto. The lookup test skips such rows, because button 0 must
  // find nothing.
  int button_id;
  const char* button_text;
  // "None" is a real text here (CisB, Kermit, IndFile) and differs from the null of CisBAuto,
  // which compares as "(none)".
  const char* dial_info_text;
  // Each non-null value ends in a space, and the comparison includes it: trimming "Zmodem " in the
  // table fails the row.
  const char* drop_help_name;
  // Spelled on its own: Xmodem1K has "1K_Xmodem" here but "1K-Xmodem" on the button, so the text
  // columns can't be merged.
  const char* upload_stat_text;
  bool downloads, uploads;
  UploadFiles upload_files;
  DownloadNames download_names;
  // 0 stands for no request. IndFile and CisBAuto do download, yet have 0 for the download request
  // too.
  int rexx_upload, rexx_download, rexx_max_names;
};

// clang-format off
const Expected kExpected[] = {
    {Ascii, 711, "Ascii", "Ascii", "ASCII ", "Ascii", true, true, UploadFiles::kOne, DownloadNames::kLocalName, 11, 12, 1},
    {CisB, 150, "CIS B", "None", "CISB ", nullptr, true, true, UploadFiles::kOne, DownloadNames::kSenderNames, 26, 27, 1},
    {Kermit, 222, "Kermit", "None", "Kermit ", nullptr, true, true, UploadFiles::kList, DownloadNames::kSenderNames, 16, 17, 800},
    {XmodemChecksum, 234, "Xmodem Chk", "Xmodem Chk", "Xmodem Checksum ", "Xmodem Chk", true, true, UploadFiles::kOne, DownloadNames::kLocalName, 22, 23, 1},
    {XmodemCrc, 233, "Xmodem Crc", "Xmodem CRC", "Xmodem CRC ", "Xmodem Crc", true, true, UploadFiles::kOne, DownloadNames::kLocalName, 1, 2, 1},
    {Xmodem1K, 228, "1K-Xmodem", "1K-Xmodem", "1K-Xmodem ", "1K_Xmodem", true, true, UploadFiles::kOne, DownloadNames::kLocalName, 3, 4, 1},
    {YmodemBatch, 232, "Ymodem Batch", "Ymodem Bat", "Ymodem Batch ", nullptr, true, true, UploadFiles::kList, DownloadNames::kSenderNames, 5, 6, 8},
    {YmodemG, 230, "Ymodem G", "Ymodem G", "Ymodem G ", nullptr, true, true, UploadFiles::kList, DownloadNames::kSenderNames, 7, 8, 8},
    {Zmodem, 231, "Zmodem", "Zmodem", "Zmodem ", "Zmodem", true, true, UploadFiles::kList, DownloadNames::kSenderNames, 9, 10, 800},
    {IndFile, 221, "Ind$file", "None", nullptr, nullptr, true, false, UploadFiles::kNone, DownloadNames::kLocalAndHostName, 0, 0, 0},
    {CisBAuto, 0, nullptr, nullptr, nullptr, nullptr, true, false, UploadFiles::kNone, DownloadNames::kSenderNames, 0, 0, 0},
};
// clang-format on

TEST(ProtocolTable, RowsHoldTheirValuesInTheDialogsOrder) {
  // Fatal on purpose: the loop uses one index for both lists and would read past the end of a
  // shorter table.
  ASSERT_EQ(Protocols().size(), std::size(kExpected));
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    const Expected& e = kExpected[i];
    const ProtocolInfo& row = Protocols()[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.code, e.code);
    EXPECT_EQ(row.button_id, e.button_id);
    // Text makes std::string values of both sides; EXPECT_EQ on two plain char pointers would
    // compare addresses, not letters.
    EXPECT_EQ(Text(row.button_text), Text(e.button_text));
    EXPECT_EQ(Text(row.dial_info_text), Text(e.dial_info_text));
    EXPECT_EQ(Text(row.drop_help_name), Text(e.drop_help_name));
    EXPECT_EQ(Text(row.upload_stat_text), Text(e.upload_stat_text));
    EXPECT_EQ(row.downloads, e.downloads);
    EXPECT_EQ(row.uploads, e.uploads);
    EXPECT_EQ(row.upload_files, e.upload_files);
    EXPECT_EQ(row.download_names, e.download_names);
    EXPECT_EQ(row.rexx_upload_code, e.rexx_upload);
    EXPECT_EQ(row.rexx_download_code, e.rexx_download);
    EXPECT_EQ(row.rexx_max_names, e.rexx_max_names);
    // Only B+ names its files in its own exchange and keeps the list; only
    // the automatic ZMODEM download sounds the alarm.
    EXPECT_EQ(row.upload_keeps_list, e.code == CisB);
    EXPECT_EQ(row.auto_start_alarm, e.code == Zmodem);
  }
}

TEST(ProtocolTable, EveryCodeAndButtonLeadsToOneRowAndBack) {
  std::set<int> codes, buttons;
  for (const ProtocolInfo& row : Protocols()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(codes.insert(row.code).second) << "duplicate code";
    // NoProtocol is what ProtocolFromButton answers on a miss, so a row with that code would look
    // like a failed lookup.
    EXPECT_NE(row.code, NoProtocol);
    EXPECT_EQ(FindProtocol(row.code), &row);
    if (row.button_id == 0) continue;
    EXPECT_TRUE(buttons.insert(row.button_id).second) << "duplicate button";
    EXPECT_EQ(ProtocolByButton(row.button_id), &row);
    EXPECT_EQ(ProtocolFromButton(row.button_id), row.code);
  }
  // Codes below 6 are not button ids, and no button id names another
  // protocol's code (the dialing directory keeps button ids).
  for (int id : buttons) {
    // A button id may be no code at all (234, the XmodemChecksum button, finds no row). If it is
    // one, the row found must carry that same button, so a stored id is never taken for a
    // different protocol.
    const ProtocolInfo* by_code = FindProtocol(static_cast<uint16_t>(id));
    if (by_code) {
      EXPECT_EQ(by_code->button_id, id) << id;
    }
  }
}

TEST(ProtocolTable, UnknownValuesFindNothing) {
  // Several values sit right beside real buttons: 149 by 150, 223 by 222, 235 by 234, 712 by 711.
  // 0 is here because the CisBAuto row holds it as its button id and must still not be found.
  for (int value : {0, 6, 149, 152, 223, 225, 235, 266, 712, 65535}) {
    EXPECT_EQ(ProtocolByButton(value), nullptr) << value;
    EXPECT_EQ(ProtocolFromButton(value), NoProtocol) << value;
  }
  for (int code : {0, 6, 152, 223, 234, 65535}) EXPECT_EQ(FindProtocol(static_cast<uint16_t>(code)), nullptr) << code;
  // IsListProtocol takes a code, not a row, so it has to answer false for codes that have no row.
  EXPECT_FALSE(IsListProtocol(NoProtocol));
  EXPECT_FALSE(IsListProtocol(6));
}

TEST(ProtocolTable, EachDialogOffersItsButtonsInTheTemplateOrder) {
  struct Case {
    TransferDirection direction;
    std::vector<int> ids;
  };
  // The lists differ only in 221: IndFile has no upload.
  const Case cases[] = {
      {Download, {711, 150, 222, 234, 233, 228, 232, 230, 231, 221}},
      {Upload, {711, 150, 222, 234, 233, 228, 232, 230, 231}},
  };
  for (const Case& c : cases) {
    std::vector<int> offered;
    for (const ProtocolInfo& row : Protocols())
      if (OfferedIn(row, c.direction)) offered.push_back(row.button_id);
    // Comparing whole vectors catches a missing button, an extra one and a changed row order
    // alike.
    EXPECT_EQ(offered, c.ids) << int(c.direction);
  }
  EXPECT_FALSE(OfferedIn(*FindProtocol(CisBAuto), Download));  // started by the host only
  EXPECT_TRUE(Runs(*FindProtocol(CisBAuto), Download));
  // NoDirection matches neither the download nor the upload flag, even for a protocol that runs
  // both ways.
  EXPECT_FALSE(Runs(*FindProtocol(Zmodem), NoDirection));
}

TEST(ProtocolTable, UploadLimitsFollowTheFileChoice) {
  for (const ProtocolInfo& row : Protocols()) {
    SCOPED_TRACE(row.name);
    switch (row.upload_files) {
      case UploadFiles::kNone: EXPECT_EQ(MaxUploadFiles(row), 0); break;
      case UploadFiles::kOne: EXPECT_EQ(MaxUploadFiles(row), 1); break;
      case UploadFiles::kList: EXPECT_EQ(MaxUploadFiles(row), MAX_TRANSFER_FILES); break;
    }
    // Ties the answer by code to the row's own column; the two must change together.
    EXPECT_EQ(IsListProtocol(row.code), row.upload_files == UploadFiles::kList);
    // A REXX upload request never takes more names than an upload sends,
    // and a protocol that runs no upload has no upload request.
    if (row.upload_files == UploadFiles::kList) {
      // Kermit and Zmodem ask for 800 names, so MAX_TRANSFER_FILES can't drop below 800 without
      // failing here.
      EXPECT_LE(row.rexx_max_names, MAX_TRANSFER_FILES);
    }
    if (!row.uploads) {
      EXPECT_EQ(row.rexx_upload_code, 0);
    }
  }
}

// The REXX request codes 1 to 29: the transfer requests and the protocol
// and direction each asks for; every other code asks for no transfer.
TEST(ProtocolTable, RexxRequestCodesRoundTrip) {
  struct Case {
    int code;
    TransferProtocol protocol;
    TransferDirection direction;
  };
  const Case transfers[] = {
      {1, XmodemCrc, Upload},       {2, XmodemCrc, Download},       {3, Xmodem1K, Upload},
      {4, Xmodem1K, Download},      {5, YmodemBatch, Upload},       {6, YmodemBatch, Download},
      {7, YmodemG, Upload},         {8, YmodemG, Download},         {9, Zmodem, Upload},
      {10, Zmodem, Download},       {11, Ascii, Upload},            {12, Ascii, Download},
      {16, Kermit, Upload},         {17, Kermit, Download},         {22, XmodemChecksum, Upload},
      {23, XmodemChecksum, Download}, {26, CisB, Upload},           {27, CisB, Download},
  };
  std::set<int> transfer_codes;
  for (const Case& c : transfers) {
    transfer_codes.insert(c.code);
    // Reset for each lookup, so a direction that was not filled in can't pass with the value of
    // the previous case.
    TransferDirection direction = NoDirection;
    const ProtocolInfo* row = ProtocolByRexxCode(c.code, &direction);
    ASSERT_NE(row, nullptr) << c.code;
    EXPECT_EQ(row->code, c.protocol) << c.code;
    EXPECT_EQ(direction, c.direction) << c.code;
    // The way back: code 9 gives Zmodem and Upload, and that row's upload column must read 9
    // again.
    EXPECT_EQ(c.direction == Upload ? row->rexx_upload_code : row->rexx_download_code, c.code);
  }
  // Starts at 0 because IndFile and CisBAuto hold 0 in their REXX columns; a plain column search
  // would wrongly match them.
  for (int code = 0; code < 256; ++code) {
    if (transfer_codes.count(code)) continue;
    TransferDirection direction = NoDirection;
    EXPECT_EQ(ProtocolByRexxCode(code, &direction), nullptr) << code;
    EXPECT_EQ(direction, NoDirection) << code;
  }
}

// What the program registers at start-up: the engines built so far, each
// in the frame the transfer thread gives it. B+ and IND$FILE have rows but
// no engine yet: they run nothing and report 0.
TEST(ProtocolEngines, StartUpFillsTheBuiltEnginesInTheirFrames) {
  RegisterProtocolEngines();
  struct Case {
    TransferProtocol code;
    TransferDirection direction;
    bool present;
    EngineFrame frame;
  };
  using enum EngineFrame;
  // The frame belongs to protocol and direction together: Ascii downloads in kPaused but uploads
  // in kReaderRuns.
  const Case cases[] = {
      {XmodemChecksum, Download, true, kPausedLineMode}, {XmodemChecksum, Upload, true, kPausedLineMode},
      {XmodemCrc, Download, true, kPausedLineMode},      {XmodemCrc, Upload, true, kPausedLineMode},
      {Xmodem1K, Download, true, kPausedLineMode},       {Xmodem1K, Upload, true, kPausedLineMode},
      {YmodemBatch, Download, true, kPausedLineMode},    {YmodemBatch, Upload, true, kPausedLineMode},
      {YmodemG, Download, true, kPausedLineMode},        {YmodemG, Upload, true, kPausedLineMode},
      {Ascii, Download, true, kPaused},                  {Ascii, Upload, true, kReaderRuns},
      {Zmodem, Download, true, kPaused},                 {Zmodem, Upload, true, kPaused},
      {Kermit, Download, true, kPaused},                 {Kermit, Upload, true, kPaused},
      {CisB, Download, true, kPaused},                   {CisB, Upload, true, kPaused},
      {CisBAuto, Download, true, kPaused},               {IndFile, Download, true, kPaused},
  };
  for (const Case& c : cases) {
    ProtocolEngine engine = FindEngine(c.code, c.direction);
    EXPECT_EQ(static_cast<bool>(engine.run), c.present) << c.code << " " << int(c.direction);
    if (c.present) {
      EXPECT_EQ(engine.frame, c.frame) << c.code << " " << int(c.direction);
    }
  }
}

TEST(ProtocolEngines, OnlyARowsOwnDirectionsTakeAnEngine) {
  // Never called in this test, so its result of 5 plays no part; only whether an engine is present
  // matters.
  auto runner = [](TransferLink&, const TransferRequest&) { return TransferResult{5}; };
  // Three grounds for refusal follow: a direction the row doesn't run, a code without a row
  // (NoProtocol, 6), and NoDirection.
  EXPECT_FALSE(RegisterTransferEngine(IndFile, Upload, runner));
  EXPECT_FALSE(RegisterTransferEngine(CisBAuto, Upload, runner));
  EXPECT_FALSE(RegisterTransferEngine(NoProtocol, Download, runner));
  EXPECT_FALSE(RegisterTransferEngine(6, Download, runner));
  EXPECT_FALSE(RegisterTransferEngine(Kermit, NoDirection, runner));
  EXPECT_FALSE(FindEngine(IndFile, Upload).run);

  // Start-up gives Kermit uploads kPaused, so reading kReaderRuns back shows that the frame comes
  // from this call.
  ASSERT_TRUE(RegisterTransferEngine(Kermit, Upload, runner, EngineFrame::kReaderRuns));
  ProtocolEngine engine = FindEngine(Kermit, Upload);
  ASSERT_TRUE(engine.run);
  EXPECT_EQ(engine.frame, EngineFrame::kReaderRuns);
  EXPECT_FALSE(FindEngine(Kermit, Download).run);  // each direction its own column
  // A null runner is accepted and empties the entry, which also keeps this test's runner from
  // staying registered.
  EXPECT_TRUE(RegisterTransferEngine(Kermit, Upload, nullptr));
  EXPECT_FALSE(FindEngine(Kermit, Upload).run);
}

}  // namespace
