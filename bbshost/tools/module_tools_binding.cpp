// module_tools_binding.cpp - offer_module_tools, report_tariff and
// report_finding (host_module_tools.h), and the host asking for them
// (module_tools_service.h).
#include <fmt/format.h>

#include <cstring>
#include <map>
#include <stdexcept>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/modules/module_registry.h"
#include "bbshost/modules/routine_call.h"
#include "bbshost/prices/price_plan_book.h"
#include "bbshost/tools/module_tools_service.h"
#include "bbs/host_module_tools.h"

namespace bbshost {
namespace {

// What the host is asking for while a tariff routine runs.
struct TariffAsk {
    // report_tariff() accepts only a head that names this group.
    int16_t group = 0;
    // Stays empty until a report has passed every check.
    std::optional<Tariff> tariff;
    // Set by the first report, good or bad, so one ask takes one report.
    bool reported = false;
};

// All the state of the tools' binding, in its slot of the host context.
struct ToolsState final : ServiceState {
    // An entry may have null routines; each is tested where it is used.
    std::map<int16_t, ModuleTools> offers;         // by module number
    // Points at a local of ask_tariff(). Null means that no report is expected, and
    // report_tariff() then refuses.
    TariffAsk *tariff_ask = nullptr;               // while a tariff routine runs
    std::vector<std::string> *findings = nullptr;  // while a check routine runs
};
ToolsState &tools_state() { return host_context().get<ToolsState>(Service::module_tools); }

// Points SLOT at WHAT while it lives: the host is asking for that report.
template <typename T>
class Asking {
public:
    Asking(T *&slot, T *what) : slot_(slot) { slot_ = what; }
    // Runs on an exception too, so the slot does not keep pointing at a local that is gone. It is
    // set to null and not to an earlier value, so asks of the same kind must not be nested.
    ~Asking() { slot_ = nullptr; }
    Asking(const Asking &) = delete;
    Asking &operator=(const Asking &) = delete;

private:
    T *&slot_;
};

// SLOT is a pointer to a member of ModuleTools, so one loop serves all three kinds of routine. The
// map is sorted, which gives the numbers in rising order.
template <typename Slot>
std::vector<int16_t> modules_offering(Slot slot) {
    std::vector<int16_t> numbers;
    for (const auto &[number, tools] : tools_state().offers)
        if (tools.*slot && module_record(number)) numbers.push_back(number);
    return numbers;
}

std::string module_label(int16_t module) {
    const std::vector<std::string> names = module_names();
    // Module numbers start at 1 and the vector at 0, so module 1 is names[0].
    if (module >= 1 && static_cast<std::size_t>(module) <= names.size()) return names[std::size_t(module) - 1];
    return fmt::format("module {}", module);
}

}  // namespace

std::vector<int16_t> modules_with_tariffs() { return modules_offering(&ModuleTools::tariff); }
std::vector<int16_t> modules_with_checks() { return modules_offering(&ModuleTools::check); }

// Gives nothing when the module has no tariff routine or no record, and also when the routine ran
// but made no report that was accepted. The routine returns nothing itself; its answer arrives
// through report_tariff() while the slot points at ASK.
std::optional<Tariff> ask_tariff(int16_t module, int16_t group, const std::string &class_name) {
    auto it = tools_state().offers.find(module);
    if (it == tools_state().offers.end() || !it->second.tariff || !module_record(module)) return std::nullopt;
    void (*routine)(int16_t, const char *) = it->second.tariff;
    // Zeroed, and filled to one byte less than its size at most, so the name is always terminated;
    // a longer class name is cut.
    char name[CLASS_NAME_SIZE] = {};
    std::memcpy(name, class_name.data(), std::min(class_name.size(), sizeof name - 1));
    TariffAsk ask;
    ask.group = group;
    {
        const Asking<TariffAsk> asking(tools_state().tariff_ask, &ask);
        call_for_host([&] { routine(group, name); });
    }
    // A member of a local is not moved by a plain return, so the move is spelled out.
    return std::move(ask.tariff);
}

std::vector<int16_t> modules_with_record_checks() { return modules_offering(&ModuleTools::check_record); }

std::optional<RecordRefusal> ask_record_check(int16_t module, const std::string &file_name,
                                              const std::string &record) {
    auto it = tools_state().offers.find(module);
    if (it == tools_state().offers.end() || !it->second.check_record || !module_record(module)) return std::nullopt;
    int16_t (*routine)(const char *, const void *, char *, char *) = it->second.check_record;
    // The module sees copies: it may write none of the host's buffers.
    const std::string name = file_name;
    const std::string bytes = record;
    char field[RECORD_CHECK_FIELD_SIZE] = {};
    char text[RECORD_CHECK_TEXT_SIZE] = {};
    // Starts as a refusal, so only a routine that sets the accepting verdict lets the record
    // through.
    int16_t verdict = RECORD_CHECK_REFUSE;
    call_for_host([&] { verdict = routine(name.c_str(), bytes.data(), field, text); });
    // Every other value counts as a refusal, not just RECORD_CHECK_REFUSE.
    if (verdict == RECORD_CHECK_ACCEPT) return std::nullopt;
    RecordRefusal refusal;
    // The module fills both buffers; bounding the length by their size copes with a text left
    // without a terminator.
    refusal.field.assign(field, strnlen(field, sizeof field));
    refusal.text.assign(text, strnlen(text, sizeof text));
    if (refusal.text.empty()) refusal.text = "refused by the module";
    return refusal;
}

// The strings gather in a local vector that report_finding() appends to, so they come back in the
// order reported. An empty result can mean no findings as well as no check routine.
std::vector<std::string> ask_findings(int16_t module) {
    auto it = tools_state().offers.find(module);
    if (it == tools_state().offers.end() || !it->second.check || !module_record(module)) return {};
    void (*routine)() = it->second.check;
    std::vector<std::string> findings;
    {
        const Asking<std::vector<std::string>> asking(tools_state().findings, &findings);
        call_for_host([&] { routine(); });
    }
    return findings;
}

// Modules come in rising number, each finding prefixed with its module's label.
std::vector<std::string> all_findings() {
    std::vector<std::string> lines;
    for (int16_t module : modules_with_checks())
        for (const std::string &finding : ask_findings(module))
            lines.push_back(fmt::format("{}: {}", module_label(module), finding));
    return lines;
}

void log_module_findings() {
    for (const std::string &line : all_findings()) host_log("warning: " + line);
}

}  // namespace bbshost

using namespace bbshost;

extern "C" int16_t offer_module_tools(int16_t module, const ModuleTools *tools) {
    trace_callf("offer_module_tools", "{}", module);
    if (!tools) {
        host_fail(fmt::format("offer_module_tools: module {}: no routines given", module));
        return 0;
    }
    // Only the module with the highest number so far may offer, which is the one just being
    // started; an earlier module cannot add or change its tools later.
    if (module < 1 || module != module_count() || !module_record(module)) {
        host_fail(fmt::format("offer_module_tools: {} is not the number of the module starting", module));
        return 0;
    }
    // The struct is copied, so the module's own need not outlive the call. A second offer from the
    // same module replaces the first.
    tools_state().offers[module] = *tools;
    return 1;
}

extern "C" int16_t report_tariff(const TariffHead *head, int16_t count, const TariffStep *steps) {
    trace_callf("report_tariff", "{}", count);
    if (!tools_state().tariff_ask) {
        host_fail("report_tariff: no tariff was asked for");
        return 0;
    }
    if (tools_state().tariff_ask->reported) {
        host_fail("report_tariff: a tariff was reported already");
        return 0;
    }
    // Set before the checks below, so a report that fails one of them uses up the ask, and a
    // second attempt gets the error above.
    tools_state().tariff_ask->reported = true;
    if (!head || !steps) {
        host_fail("report_tariff: no head or no steps given");
        return 0;
    }
    if (head->group != tools_state().tariff_ask->group) {
        host_fail(fmt::format("report_tariff: channel group {} was asked for, not {}", tools_state().tariff_ask->group,
                              head->group));
        return 0;
    }
    // Checked before the span is made, since a negative count would turn into a huge size.
    if (count < 1 || count > TARIFF_MAX_STEPS) {
        host_fail(fmt::format("report_tariff: {} steps; expected 1 to {}", count, int(TARIFF_MAX_STEPS)));
        return 0;
    }
    try {
        // If the constructor throws, the optional stays empty, and ask_tariff() then returns no
        // tariff.
        tools_state().tariff_ask->tariff.emplace(*head, std::span<const TariffStep>(steps, static_cast<std::size_t>(count)),
                                           plan_clock_now());
    } catch (const std::invalid_argument &e) {
        host_fail(fmt::format("report_tariff: channel group {}: {}", head->group, e.what()));
        return 0;
    }
    return 1;
}

extern "C" int16_t report_finding(const char *text) {
    trace_call("report_finding");
    if (!tools_state().findings) {
        host_fail("report_finding: no findings were asked for");
        return 0;
    }
    if (!text) {
        host_fail("report_finding: no text given");
        return 0;
    }
    // Looks one character past the limit, enough to tell a text of exactly kFindingLimit, which is
    // accepted, from a longer one, without reading on to its end.
    const std::size_t length = strnlen(text, kFindingLimit + 1);
    if (length > kFindingLimit) {
        host_fail(fmt::format("report_finding: a finding longer than {} characters", kFindingLimit));
        return 0;
    }
    // Control characters (from a record's bytes, say) are shown, never sent.
    std::string line;
    for (std::size_t i = 0; i < length; ++i) {
        // As a signed char, bytes from 0x80 up would be negative and pass for control characters.
        // This way they are kept as they are, while a line feed becomes the four characters \x0a
        // and the finding stays on one line.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            line += fmt::format("\\x{:02x}", c);
        else
            line += static_cast<char>(c);
    }
    tools_state().findings->push_back(std::move(line));
    return 1;
}
