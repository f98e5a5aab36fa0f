/*
 * Runs the registration functions of seven engine libraries one after another; they hand back
 * nothing, so a failure would not show here.
 */
#include "transfer/engines.h"

#include "transfer/ascii.h"
#include "transfer/cisb_session_start.h"
#include "transfer/indfile.h"
#include "transfer/kermit.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem_auto.h"

void RegisterProtocolEngines() {
  RegisterAsciiEngines();
  RegisterXmodemEngines();
  RegisterYmodemEngines();
  RegisterZmodemEngines();
  RegisterCisbEngines();
  RegisterIndFileEngines();
  RegisterKermitEngines();
}
