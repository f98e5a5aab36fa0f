#include "transfer/kermit.h"

#include "transfer/kermit_receive.h"
#include "transfer/kermit_send.h"
#include "transfer/line_mode.h"
#include "transfer/protocols.h"

namespace {

// Ends a transfer's statistics: the final text, the reason of a failure
// after it, the log line and the dialog's close command.
void Finish(TransferProgress& prog, bool ok, const char* success, const char* failure, const std::string& reason) {
  if (ok) {
    prog.Status(success);
    prog.CloseDialog(1);
    return;
  }
  prog.Status(failure);
  if (!reason.empty()) prog.Status(reason);
  prog.LogAborted(false);
  prog.CloseDialog(2);
}

}  // namespace

TransferResult KermitReceive(TransferLink& link) {
  link.progress.Protocol("Kermit");
  // The line's framing decides 7-bit or 8-bit mode before the transfer
  // line mode sets 8 data bits.
  kermit::Session session(link);
  kermit::ReceiveOutcome outcome;
  {
    TransferLineMode mode(link.port, link.settings.flow_control);
    outcome = kermit::RunReceiver(session);
  }
  if (outcome.ok && outcome.refused > 0) {
    // Each refusal was shown when it happened; the end says how many.
    link.progress.Status("Receive incomplete.");
    link.progress.Status(std::to_string(outcome.refused) + (outcome.refused == 1 ? " file" : " files") +
                         " refused: not enough disk space");
    link.progress.CloseDialog(2);
    return static_cast<TransferResult>(outcome.files);
  }
  Finish(link.progress, outcome.ok, "Successful Receive", "Receive failed.", outcome.reason);
  return outcome.ok ? static_cast<TransferResult>(outcome.files) : 0;
}

TransferResult KermitSend(TransferLink& link, const std::vector<std::string>& files) {
  TransferProgress& prog = link.progress;
  prog.Protocol("Kermit Send");
  prog.Status("Sending " + std::to_string(files.size()) + (files.size() == 1 ? " file" : " files"));
  kermit::Session session(link);
  kermit::SendOutcome outcome;
  {
    TransferLineMode mode(link.port, link.settings.flow_control);
    if (!files.empty()) outcome = kermit::RunSender(session, files);
  }
  if (outcome.ok && outcome.refused > 0) {
    // The batch ended in order, but not every file was taken: each refusal
    // is shown and logged where it happened; the end says how many.
    prog.Status(outcome.sent == 0 ? "Send refused." : "Send incomplete.");
    prog.Status(std::to_string(outcome.refused) + " of " + std::to_string(files.size()) +
                " files refused by the receiver");
    prog.CloseDialog(2);
    return 0;
  }
  Finish(prog, outcome.ok, "Successful Send", "Send failed.", outcome.reason);
  return outcome.ok ? 1 : 0;
}

void RegisterKermitEngines() {
  RegisterTransferEngine(Kermit, Download,
                         [](TransferLink& link, const TransferRequest&) { return KermitReceive(link); });
  RegisterTransferEngine(Kermit, Upload, [](TransferLink& link, const TransferRequest& request) {
    return KermitSend(link, request.ListedFiles());
  });
}
