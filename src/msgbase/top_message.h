// The weekly top message, posted into a conference of the host's message base.
#pragma once

namespace lumi {

void WriteTopMessage();

}  // namespace lumi
