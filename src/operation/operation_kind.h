// The kinds of operation whose outcomes tools read: the last one of each kind is kept.
#pragma once

namespace ZRNConfigManager {

enum class operation_kind {
  discovery,
  bootstrap_by_store,
  bootstrap_by_email,
  synchronisation,           // a caller's, forced
  periodic_synchronisation,  // the poller's: kept as the last synchronisation and as its tick's
};

}  // namespace ZRNConfigManager
