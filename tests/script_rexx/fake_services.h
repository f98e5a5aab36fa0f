// A RexxHostServices that records what the requests asked for and answers
// from fixed values, for the request handler's tests.
#pragma once

#include <string>
#include <vector>

#include "script/rexx_requests.h"
#include "transfer/request.h"

// Answers script requests without a real terminal, dialer or transfer. Each override either logs
// its call in a public field or returns a value preset in one, so a test sets the answers first
// and reads the records after the request. Dialing and option changes report success.
struct FakeRexxServices : RexxHostServices {
  struct TransferCall {
    TransferDirection direction;
    uint16_t protocol;
    std::string file_name;
    std::vector<std::string> files;
  };
  std::vector<TransferCall> transfers;
  TransferResult transfer_result = 1;
  int cursor_row = 3, cursor_col = 17, last_column = 79;
  std::vector<std::string> rows = std::vector<std::string>(242, std::string(132, ' '));
  int cancel_captures = 0, captures_opened = 0;
  std::vector<std::string> dialed, options;

  TransferResult RunTransfer(const TransferRequest& request) override {
    // Copies the name and file list into strings of its own, so the record outlives the request.
    transfers.push_back({static_cast<TransferDirection>(request.direction), request.protocol, request.file_name,
                         request.ListedFiles()});
    return transfer_result;
  }
  void CursorPosition(int& row, int& column) override {
    row = cursor_row;
    column = cursor_col;
  }
  int LastColumn() override { return last_column; }
  std::string RowText(int row, int column, int count) override {
    // Cuts the count at the 132-column edge: column 130 with count 5 gives 2 characters. A row
    // outside the vector throws.
    return rows.at(row).substr(column, std::min<size_t>(count, 132 - column));
  }
  void CancelCapture() override { ++cancel_captures; }
  void CaptureOpened() override { ++captures_opened; }
  bool Dial(const std::string& entry) override {
    dialed.push_back(entry);
    return true;
  }
  bool ChangeOption(const std::string& option) override {
    options.push_back(option);
    return true;
  }
};
