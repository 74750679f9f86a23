// What to write instead of a name the units service does not know, for the
// names people price in that it refuses on purpose: therms, standard
// volumes of gas and letters used as multipliers (MLB, MGAL).
#pragma once

#include <string>
#include <string_view>

namespace zohost::units {

// name: one folded name, without a multiplier. The advice rewrites the whole
// units text: before + replacement + after ("USD/" + "KLB" + ""). Empty
// when there is none to give.
std::string AdviceFor(std::string_view name, std::string_view before, std::string_view after);

}  // namespace zohost::units
