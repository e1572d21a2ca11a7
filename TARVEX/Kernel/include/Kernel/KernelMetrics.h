#pragma once
// The kernel manager's metric provider: gw.svc.name, gw.binary, gw.config, gw.log, gw.dir, gw.ver,
// gw.status, gw.pipes.cnt.all, gw.pipes.trans.cnt.all and gw.pipes.data.cnt.all, in that order of getters.

#include "Vesk/Metrics.h"

namespace TS
{
using CKernelMetricProvider = Zabbix::CZbxMetricProvider<1, 2, 3, 4, 5, 6, 0, 7, 9, 11>;
} // namespace TS
