// The serial-line interface under the name the protocol engines were written
// against; new code names SerialPort (core/serial_port.h).
#pragma once

#include "core/serial_port.h"

using BytePort = SerialPort;
