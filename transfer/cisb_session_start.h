// CompuServe B+ in the program: its engines in the protocol table, the
// answer to the host's ENQ, and the hand-over of an automatic start (the
// bytes after DLE 'B' that the receive thread already read).
#pragma once

#include <cstdint>

class ReaderPause;
class SerialPort;

// Fills the CisB (both directions) and CisBAuto engine columns.
void RegisterCisbEngines();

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
