// The two bulletin files that the host shows to its callers: lumitor.ans and lumitor.asc.
#pragma once

namespace lumi {

void WriteBulletins();

}  // namespace lumi
