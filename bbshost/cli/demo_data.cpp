// demo_data.cpp - the host's demo classes and callers (demo_data.h).
#include "bbshost/cli/demo_data.h"

namespace bbshost {
namespace {

const ClassInfo kDemoClasses[] = {
    {"LOCAL", "Callers on the local line (group 2)", 0},
};

const DemoCaller kDemoCallers[] = {
    {"Anna", "NORMAL", 5000},
    {"Bert", "POSTPAID", 0},
    {"Gus", "GUEST", 120},
};

}  // namespace

std::span<const ClassInfo> demo_classes() { return kDemoClasses; }
std::span<const DemoCaller> demo_callers() { return kDemoCallers; }

}  // namespace bbshost
