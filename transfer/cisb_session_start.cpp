/*
 * Connects B+ sessions to the program: the registered engines fill in the session options and go
 * through RunCisb to the shared link. For an automatic start, CisbHandOver suspends the receive
 * thread and pushes its text back, and ReleaseCisbHandOver ends that hold. Separate mutexes guard
 * the hold and the upload chooser.
 */
#include "transfer/cisb_session_start.h"

#include <mutex>

#include "core/reader_pause.h"
#include "core/serial_port.h"
#include "transfer/cisb_session.h"
#include "transfer/protocols.h"

namespace {

std::mutex hand_over_mutex;
ReaderPause* held_pause = nullptr;

std::mutex chooser_mutex;
CisbUploadChooser upload_chooser;

TransferResult RunCisb(TransferLink& link, CisbSessionOptions options) {
  // The chooser is copied under the lock, so it can be replaced during a session, and waiting for
  // the user does not block SetCisbUploadChooser.
  if (options.trusted_upload.empty()) {
    std::lock_guard<std::mutex> lock(chooser_mutex);
    options.choose_upload = upload_chooser;
  }
  return CisbRunSession(link, ProgramCisbLink(), options);
}

}  // namespace

void RegisterCisbEngines() {
  RegisterTransferEngine(CisB, Download, [](TransferLink& link, const TransferRequest&) {
    CisbSessionOptions options;
    options.answer_enquiry = true;
    return RunCisb(link, options);
  });
  RegisterTransferEngine(CisB, Upload, [](TransferLink& link, const TransferRequest& request) {
    CisbSessionOptions options;
    options.answer_enquiry = true;
    options.trusted_upload = request.file_name;
    return RunCisb(link, options);
  });
  RegisterTransferEngine(CisBAuto, Download, [](TransferLink& link, const TransferRequest&) {
    // The first packet's DLE 'B' was read by the receive thread only when
    // its text is still waiting on the line for us.
    CisbSessionOptions options;
    options.enter_at_sequence = ReleaseCisbHandOver();
    return RunCisb(link, options);
  });
}

void SetCisbUploadChooser(CisbUploadChooser chooser) {
  std::lock_guard<std::mutex> lock(chooser_mutex);
  upload_chooser = std::move(chooser);
}

void CisbAnswerEnquiry(SerialPort& line) {
  line.Write(CisbLink::kEnquiryAnswer, static_cast<int>(sizeof CisbLink::kEnquiryAnswer));
}

void CisbHandOver(ReaderPause& pause, SerialPort& line, const uint8_t* text, int n) {
  std::lock_guard<std::mutex> lock(hand_over_mutex);
  // A second call during a hold still pushes its text back but does not suspend again, so one
  // Resume matches one Suspend.
  if (!held_pause) {
    pause.Suspend();
    held_pause = &pause;
  }
  if (n > 0) line.PushBack(text, n);
}

bool ReleaseCisbHandOver() {
  // The pointer is taken and cleared under the lock, so only one caller resumes a given hold.
  ReaderPause* pause;
  {
    std::lock_guard<std::mutex> lock(hand_over_mutex);
    pause = held_pause;
    held_pause = nullptr;
  }
  if (pause) pause->Resume();
  return pause != nullptr;
}

bool CisbHandOverPending() {
  std::lock_guard<std::mutex> lock(hand_over_mutex);
  return held_pause != nullptr;
}
