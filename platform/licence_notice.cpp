// The copyright and licence lines that both programs print after their
// version, as the GNU coding standards ask of --version.
#include "platform/host_shared.h"

const char LicenceNotice[] =
    "Copyright (C) 2026 KOBRI developers\n"
    "License: MIT (the LICENSE file; installed as share/doc/kobri/copyright)\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";
