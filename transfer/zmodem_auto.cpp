#include "transfer/zmodem_auto.h"

#include <algorithm>

#include "transfer/zmodem_receive.h"
#include "transfer/zmodem_send.h"

void RegisterZmodemEngines() {
  RegisterTransferEngine(Zmodem, Download,
                         [](TransferLink& link, const TransferRequest&) { return ZmodemReceive(link); });
  RegisterTransferEngine(Zmodem, Upload, [](TransferLink& link, const TransferRequest& request) {
    size_t n = std::min<size_t>(request.file_count, request.file_list.size());
    std::vector<std::string> files(request.file_list.begin(), request.file_list.begin() + static_cast<long>(n));
    return ZmodemSend(link, files);
  });
}

bool PrepareAutoZmodem() {
  if (TransferRunning()) return false;
  transfer_request.cancelTransfer = 0;
  transfer_request.protocol = Zmodem;
  transfer_request.direction = Download;
  return true;
}

bool StartAutoZmodem(const TransferEnvironment& env) {
  if (!PrepareAutoZmodem()) return false;
  return StartDownload(env);
}
