/*
 * Ends the walk at number 0 or at one already met, before any record is read.
 */
#include "common/backup_chain.h"

#include "common/control_files.h"

namespace common {

std::optional<ChainLink> BackupChain::next() {
  if (next_ == 0 || !met_.insert(next_).second) return std::nullopt;
  ChainLink link{next_, read_backups_ctl(process_, backups_, next_)};
  next_ = link.piece.NEXTPTR.get();
  return link;
}

}  // namespace common
