/*
 * Enters ZMODEM's download and upload in the engine table, through lambdas that share one
 * signature.
 */
#include "transfer/zmodem_auto.h"

#include "transfer/protocols.h"
#include "transfer/zmodem_receive.h"
#include "transfer/zmodem_send.h"

void RegisterZmodemEngines() {
  // The request goes unused here: ZmodemReceive is given only the link.
  RegisterTransferEngine(Zmodem, Download,
                         [](TransferLink& link, const TransferRequest&) { return ZmodemReceive(link); });
  RegisterTransferEngine(Zmodem, Upload, [](TransferLink& link, const TransferRequest& request) {
    return ZmodemSend(link, request.ListedFiles());
  });
}
