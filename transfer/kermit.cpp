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
  Finish(link.progress, outcome.ok, "Successful Receive", "Receive failed.", outcome.reason);
  return outcome.ok ? static_cast<TransferResult>(outcome.files) : 0;
}

TransferResult KermitSend(TransferLink& link, const std::vector<std::string>& files) {
  TransferProgress& prog = link.progress;
  prog.Protocol("Kermit Send");
  prog.Status("Sending " + std::to_string(files.size()) + (files.size() == 1 ? " file" : " files"));
  kermit::Session session(link);
  std::string reason;
  bool ok;
  {
    TransferLineMode mode(link.port, link.settings.flow_control);
    ok = !files.empty() && kermit::RunSender(session, files, reason);
  }
  Finish(prog, ok, "Successful Send", "Send failed.", reason);
  return ok ? 1 : 0;
}

void RegisterKermitEngines() {
  RegisterTransferEngine(Kermit, Download,
                         [](TransferLink& link, const TransferRequest&) { return KermitReceive(link); });
  RegisterTransferEngine(Kermit, Upload, [](TransferLink& link, const TransferRequest& request) {
    return KermitSend(link, request.ListedFiles());
  });
}
