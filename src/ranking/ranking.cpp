#include "ranking/ranking.h"

namespace lumi {

TopTable TopUploaders{};
TopTable TopDownloaders{};

void ComputeWeekTotals() {}
void LoadEntries() {}
void SortTopUploaders() {}
void SortTopDownloaders() {}
void FreeEntries() {}

}  // namespace lumi
