// CompuServe B+ in the program: its engines in the protocol table, the
// answer to the host's ENQ, and the hand-over of an automatic start (the
// bytes after DLE 'B' that the receive thread already read).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class ReaderPause;
class SerialPort;

// Fills the CisB (both directions) and CisBAuto engine columns.
void RegisterCisbEngines();

// How the program asks the user for the file a host's upload request sends
// when the user chose none for the session (called on the transfer thread;
// the path chosen, empty for none). Null (the default): such a request is
// refused.
using CisbUploadChooser = std::function<std::string(const std::string& host_name)>;
void SetCisbUploadChooser(CisbUploadChooser chooser);

// The receive thread saw ENQ with automatic B+ on: answer as B+ does.
void CisbAnswerEnquiry(SerialPort& line);

// The receive thread saw DLE 'B': the text after it goes back onto `line`
// (PushBack) for the engine to read first, and the receive thread is held
// (`pause` suspended from the reader thread itself, which does not wait)
// so it cannot read that text before the engine does. One hold at a time.
void CisbHandOver(ReaderPause& pause, SerialPort& line, const uint8_t* text, int n);
// Ends the hold; true when one was pending. The CisBAuto engine takes it
// once its own frame has the receive thread suspended; an automatic start
// that will not run gives it up.
bool ReleaseCisbHandOver();
bool CisbHandOverPending();
