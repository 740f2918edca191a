// The platform: files, streams, the process, the agent's transport, modules and the terminal,
// the only code that knows which operating system it runs on. Paths and texts are UTF-8 on every
// system. Every error text names the operation and the path exactly as given ("open x.key: No
// such file or directory"), with the system's own reason. Each concern has its header here and
// one unit of the same name per system, in posix/ and windows/; sistem.cpp holds what both share.
#pragma once

#include "ajan_baglantisi.h"
#include "akislar.h"
#include "modul.h"
#include "okuma.h"
#include "surec.h"
#include "terminal.h"
#include "yazma.h"
