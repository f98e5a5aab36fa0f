// The one place where every engine library fills its rows of the protocol
// table. The program calls it once at start-up.
#pragma once

void RegisterProtocolEngines();
