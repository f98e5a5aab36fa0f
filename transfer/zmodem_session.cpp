/*
 * Puts a link into its starting state for a session, and supplies the line forms, breaks and
 * purges used while it runs and the cancel that ends it.
 */
#include "transfer/zmodem_session.h"

void ZmodemSessionInit(ZLink& z, TransferLink& link) {
  z.read_timeout = 200;
  z.garbage_window = 1400;
  z.variable_headers = false;
  z.send_crc = ZCrc16;
  z.packet_crc = ZCrc16;
  z.rx_kind = ZCrc16;
  z.escape_all = z.memory.escape_all.load();
  z.baud = link.settings.baud;
  z.monitor_dcd = link.settings.monitor_dcd;
  z.cancel = link.cancel;
  TransferProgress* progress = &link.progress;
  // The lambda keeps a bare pointer, so link.progress must outlive its use.
  z.status = [progress](std::string_view text) { progress->Status(text); };
  z.DiscardBuffer();
}

int ZmodemLineForm(uint8_t flow_control) {
  // Tested first, so 0x03 (both bits) gives 3, not 2.
  if (flow_control & 0x02) return 3;
  if (flow_control & 0x01) return 2;
  return 1;
}

FlowControl ZmodemFlow(int form) { return {form == 3, form == 2}; }

void ZSendBreak(ZLink& z) { z.port.Break(kBreakMs, z.clock); }

void ZSendAttention(ZLink& z, std::string_view attention) {
  // Unsigned matters: as a signed char 0xDE is -34 and would never match.
  for (unsigned char c : attention) {
    if (c == 0xDE) {
      z.clock.SleepMs(1000);
    } else if (c == 0xDD) {
      ZSendBreak(z);
    } else {
      ZWriteRaw(z, &c, 1);
    }
  }
}

void ZPurgeInput(ZLink& z) {
  z.port.FlushInput();
  z.DiscardBuffer();
}

void ZCancel(ZLink& z) {
  static const uint8_t kSeq[20] = {CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN, CAN,
                                   8,   8,   8,   8,   8,   8,   8,   8,   8,   8};
  // Dropped first so that queued output cannot follow the cancel.
  z.DropOutput();
  z.port.Write(kSeq, sizeof kSeq);
  z.DiscardBuffer();
}
