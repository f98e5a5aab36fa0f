/*
 * Downloads a host file by typing a command and answering the screens that come back.
 * IndFileDownload opens the local file before it sends anything, then loops: WaitForStrings
 * collects a screen, the decoder classifies it, and Enter asks for the next or PF2 stops the host.
 * The result is 1 only if the end packet arrived and the file then closed without error.
 */
#include "transfer/indfile.h"

#include <cstdio>

#include "terminal/terminal_type.h"
#include "transfer/byte_reader.h"
#include "transfer/names.h"
#include "transfer/protocols.h"

namespace {

constexpr char kScreenComplete[] = "\x1b[24;76H";  // cursor to row 24, column 76
constexpr char kCursorHome[] = "\x1b[1;1H";
constexpr size_t kCaptureSize = 3072;

const uint8_t kEnter[] = {0x0D};
const uint8_t kPf2[] = {0x1B, 'O', 'Q'};

// What a wait for strings ended with.
enum class Marker { kSilence, kScreen, kHome, kGone };

// Reads into `capture` (its last bytes kept up to the buffer's size) until
// one of the markers arrived or a second passed without a byte.
Marker WaitForStrings(ByteReader& reader, std::string& capture) {
  // The capture keeps the first 3071 bytes of a screen and drops the rest. The separate window
  // holds the latest 8 bytes, the length of the longer marker, so the end of a screen is still
  // found once the capture is full.
  capture.clear();
  std::string window;
  const std::string_view screen(kScreenComplete), home(kCursorHome);
  for (;;) {
    // 100 hundredths make one second, which is what lets the caller count silent waits as seconds.
    int b = reader.ReadByteCs(100);
    if (b < 0) return reader.LineGone() ? Marker::kGone : Marker::kSilence;
    // The marker's own bytes are captured too; the decoder sees them as the screen's last cursor
    // move.
    if (capture.size() < kCaptureSize - 1) capture.push_back(static_cast<char>(b));
    window.push_back(static_cast<char>(b));
    if (window.size() > screen.size()) window.erase(0, window.size() - screen.size());
    std::string_view w(window);
    if (w.ends_with(screen)) return Marker::kScreen;
    if (w.ends_with(home)) return Marker::kHome;
  }
}

}  // namespace

// For the name "X" with both options the result is "IND$FILE GTP X (ASCII CRLF" and a carriage
// return. The parenthesis that opens the option list is not closed.
std::string IndHostCommand(std::string_view host_name, bool ascii, bool crlf) {
  std::string command = "IND$FILE GTP " + std::string(host_name);
  if (ascii) command += crlf ? " (ASCII CRLF" : " (ASCII";
  else if (crlf) command += " (CRLF";
  return command + "\r";
}

TransferResult IndFileDownload(TransferLink& link, IndScreenDecoder& decoder, const std::string& local_path,
                               std::string_view host_name, const IndFileOptions& options) {
  TransferProgress& p = link.progress;
  auto send = [&](const uint8_t* bytes, int n) { link.port.Write(bytes, n); };
  p.Bytes(0);
  p.Protocol("IND$FILE");
  p.Show(StatField::FileName, BaseName(local_path));
  std::string path = local_path;
  std::unique_ptr<TransferFile> file = link.OpenLocalDownload(&path);
  if (file) p.Show(StatField::FileName, BaseName(path));
  if (!file) {
    ReportOpenFailure(link);
    p.CloseDialog(2);
    return 0;
  }
  p.Status("Starting Transfer");
  const std::string command = IndHostCommand(host_name, link.settings.indfile_ascii, link.settings.indfile_crlf);
  send(reinterpret_cast<const uint8_t*>(command.data()), static_cast<int>(command.size()));

  TransferResult result = 0;
  if (!IsVtTerminal(link.settings.terminal)) {
    p.Status("Invalid terminal type");
  } else {
    p.Status("Waiting for packet");
    ByteReader reader(link.port);
    std::string capture;
    int64_t total = 0, written = 0;
    uint64_t start_ms = link.clock.NowMs();
    int silent_seconds = 0;
    // Until the host's first packet the transfer has the handshake's time:
    // screens that are no packets (a host without IND$FILE) end it too.
    const HandshakeLimit first(link);
    // Set by the first command or data packet. From then on the handshake limit no longer applies
    // and only the count of silent seconds ends the wait.
    bool heard = false;
    for (bool done = false; !done;) {
      if (!heard && first.Over()) {
        p.Status("Remote is not responding");
        p.LogText("Remote is not responding on ");
        break;
      }
      Marker m = WaitForStrings(reader, capture);
      if (m == Marker::kSilence || m == Marker::kGone) {
        // The host may never show another screen: a cancel or a long
        // silence ends the wait.
        if (link.Cancelled()) {
          send(kPf2, sizeof kPf2);
          p.Status("Transfer cancelled");
          break;
        }
        if (m == Marker::kGone || ++silent_seconds >= options.silence_seconds) {
          p.Status("Remote is not responding");
          if (m != Marker::kGone) p.LogText("Remote is not responding on ");
          break;
        }
        continue;
      }
      // The limit is on silence in a row: any marker, a cursor home included, starts the count
      // again.
      silent_seconds = 0;
      // Text before a cursor home is thrown away, as the next wait clears the capture. A screen
      // therefore starts right after the home, where the decoder expects its type letter.
      if (m == Marker::kHome) continue;
      IndDecoded d = decoder.Decode(capture);
      switch (d.kind) {
        case IndPacket::kCommand:
          heard = true;
          p.Status("Command packet");
          send(kEnter, sizeof kEnter);
          // Restarting the clock here keeps the host's start-up time out of the transfer rate.
          if (link.Cancelled()) done = true;
          else start_ms = link.clock.NowMs();
          break;
        case IndPacket::kEnd:
          send(kEnter, sizeof kEnter);
          result = 1;
          done = true;
          break;
        case IndPacket::kData:
          // Screens the decoder did not recognise also arrive here. They are answered with Enter
          // but do not set `heard`, so the handshake limit keeps running.
          if (d.is_data_packet) {
            heard = true;
            total += d.count;
            char text[48];
            snprintf(text, sizeof text, "Packet #%u %u", static_cast<unsigned>(d.number),
                     static_cast<unsigned>(d.count));
            p.Status(text);
            const int64_t n = static_cast<int64_t>(d.bytes.size());
            if (n > 0 && file->Write(d.bytes.data(), n) != n) {
              p.Status("Disk write error");
              send(kPf2, sizeof kPf2);
              done = true;
              break;
            }
            // Counts the bytes really decoded and stored, while `total` adds up the counts the
            // packets state; the rate below uses the latter.
            written += n;
            p.Bytes(written);
            int64_t ms = static_cast<int64_t>(link.clock.NowMs() - start_ms);
            // 5000 bytes in 2000 ms give 2500 per second. The floor of 1 ms avoids a division by
            // zero, and a rate that rounds down to 0 is shown as 1.
            int64_t rate = total * 1000 / (ms < 1 ? 1 : ms);
            p.Cps(total > 0 && rate < 1 ? 1 : rate);
          }
          // A cancel noticed here does not leave the loop; it ends with a later screen or at the
          // next silent second.
          if (link.Cancelled()) send(kPf2, sizeof kPf2);
          else send(kEnter, sizeof kEnter);
          break;
      }
    }
  }
  // Close stands first in the condition so that it runs on every way out of the loop. Its failure
  // turns a finished transfer into a failed one.
  if (!file->Close() && result == 1) {
    p.Status("Disk write error");
    result = 0;
  }
  // The last Enter must reach the host: only what came in is dropped.
  link.port.FlushInput();
  p.CloseDialog(result == 1 ? 1 : 2);
  return result;
}

void RegisterIndFileEngines() {
  RegisterTransferEngine(IndFile, Download, [](TransferLink& link, const TransferRequest& request) {
    // The shift state carries over from one transfer to the next.
    static IndScreenDecoder decoder;
    // An empty host name means that the host file is called like the requested local one.
    std::string host = request.host_file_name[0] ? request.host_file_name : request.file_name;
    link.replace_existing = request.replace_existing;
    return IndFileDownload(link, decoder, link.LocalDownloadPath(request.file_name), host);
  });
}
