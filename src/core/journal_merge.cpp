// The rule of a merge, and the lines it takes in: each roll call's last mark of a person
// kept, the latest of them holding.
#include "core/journal_merge.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <tuple>
#include <utility>

namespace tolvank {

namespace {

// The digits of `field` as a number, when they are all digits.
std::optional<int> digits_of(std::string_view field) {
    int value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc{} || end != field.data() + field.size() || field.empty() || field.front() == '-') {
        return std::nullopt;
    }
    return value;
}

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t days_since_1970(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t of_era = year - era * 400;
    const std::int64_t of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const std::int64_t of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
    return era * 146097 + of_cycle - 719468;
}

// The origin of `identity` among the call's, added when it is new.
std::size_t origin_of(MergedRollCall& call, std::string_view identity) {
    const auto found = std::find(call.origins.begin(), call.origins.end(), identity);
    if (found != call.origins.end()) {
        return static_cast<std::size_t>(found - call.origins.begin());
    }
    call.origins.emplace_back(identity);
    return call.origins.size() - 1;
}

// `line`'s mark as the last of its roll call `origin` for its entry, at `place`.
void hold(MergedRollCall& call, const JournalLine& line, std::size_t origin, std::size_t place) {
    assert(line.entry < call.held.size() && place >= 1);
    std::vector<HeldMark>& marks = call.held[line.entry];
    auto mark = std::find_if(marks.begin(), marks.end(), [origin](const HeldMark& m) { return m.origin == origin; });
    if (mark == marks.end()) {
        mark = marks.emplace(marks.end());
    }
    *mark = {utc_seconds(line.time), line.time, line.desk, line.after, origin, place};
}

// The place of the mark of roll call `origin` held for `entry`; 0 for none. A line of that
// roll call and entry at this place or before is here already: the one held, or one it
// followed at its roll call, where only the last mark of a person counts.
std::size_t held_place(const MergedRollCall& call, std::size_t entry, std::size_t origin) {
    assert(entry < call.held.size());
    const std::vector<HeldMark>& marks = call.held[entry];
    const auto mark =
        std::find_if(marks.begin(), marks.end(), [origin](const HeldMark& m) { return m.origin == origin; });
    return mark != marks.end() ? mark->place : 0;
}

// A merged line's mark as the last of its roll call, when no later line of that roll call is held.
void hold_merged(MergedRollCall& call, const JournalLine& line) {
    const std::size_t origin = origin_of(call, line.table);
    if (origin != 0 && line.from > held_place(call, line.entry, origin)) {
        hold(call, line, origin, line.from);
    }
}

// Which of the call's roll call (0) and those it was restored from (1 on) `identity` names;
// nothing for another.
std::optional<std::size_t> link_of(const MergedRollCall& call, std::string_view identity) {
    if (identity == call.origins.front()) {
        return 0;
    }
    const auto found = std::find(call.restored.begin(), call.restored.end(), identity);
    if (found == call.restored.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - call.restored.begin()) + 1;
}

// The order of the rule: the later mark, then present, then the greater desk, then the
// greater identity of its roll call; the place only for marks of one roll call.
auto order_of(const HeldMark& mark, const std::vector<std::string>& origins) {
    return std::make_tuple(mark.at.value_or(INT64_MIN), mark.after, std::string_view(mark.desk),
                           std::string_view(origins[mark.origin]), mark.place);
}

// A merged line of this roll call holding `line`'s mark, made at `origin`'s `place`.
JournalLine merged_line(const MergedRollCall& call, const JournalLine& line, std::string_view origin,
                        std::size_t place) {
    JournalLine merged;
    merged.time = line.time;
    merged.desk = line.desk;
    merged.roll_call = call.written;
    merged.event = JournalEvent::merged;
    merged.entry = line.entry;
    merged.id = line.id;
    merged.before = line.before;
    merged.after = line.after;
    merged.table = origin;
    merged.from = place;
    merged.identity = call.origins.front();
    return merged;
}

}  // namespace

std::optional<std::int64_t> utc_seconds(std::string_view time) {
    // 2026-12-20T18:30:05+0100
    constexpr std::size_t kLength = 24;
    if (time.size() != kLength || time[4] != '-' || time[7] != '-' || time[10] != 'T' || time[13] != ':' ||
        time[16] != ':' || (time[19] != '+' && time[19] != '-')) {
        return std::nullopt;
    }
    const std::optional<int> year = digits_of(time.substr(0, 4));
    const std::optional<int> month = digits_of(time.substr(5, 2));
    const std::optional<int> day = digits_of(time.substr(8, 2));
    const std::optional<int> hour = digits_of(time.substr(11, 2));
    const std::optional<int> minute = digits_of(time.substr(14, 2));
    const std::optional<int> second = digits_of(time.substr(17, 2));
    const std::optional<int> offset_hours = digits_of(time.substr(20, 2));
    const std::optional<int> offset_minutes = digits_of(time.substr(22, 2));
    if (!year || !month || !day || !hour || !minute || !second || !offset_hours || !offset_minutes || *month < 1 ||
        *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60 || *offset_minutes > 59) {
        return std::nullopt;
    }
    const std::int64_t offset = (std::int64_t{*offset_hours} * 60 + *offset_minutes) * 60;
    const std::int64_t local = days_since_1970(*year, *month, *day) * 86400 + std::int64_t{*hour} * 3600 +
                               std::int64_t{*minute} * 60 + *second;
    return time[19] == '+' ? local - offset : local + offset;
}

MergedRollCall merged_roll_call(std::string_view identity, std::size_t written, std::size_t entries,
                                std::vector<std::string> restored) {
    MergedRollCall call;
    call.written = written;
    call.restored_places.assign(restored.size(), 0);
    call.restored = std::move(restored);
    call.origins.emplace_back(identity);
    call.held.resize(entries);
    call.marks.assign(entries, 0);
    call.setters.resize(entries);
    return call;
}

void add_own_line(MergedRollCall& call, const JournalLine& line) {
    const std::optional<std::size_t> link = link_of(call, line.identity);
    if (!link) {
        return;
    }
    // Every was and mark line has its place, as another directory's merge counts them.
    const bool own_mark = line.event == JournalEvent::was || line.event == JournalEvent::marked;
    std::size_t& places = *link == 0 ? call.own_places : call.restored_places[*link - 1];
    const std::size_t place = own_mark ? ++places : 0;
    if ((!own_mark && !is_merged_mark(line.event)) || line.entry >= call.marks.size()) {
        return;
    }
    // A restore's was lines copy the marks of the roll call it restores, held and set already.
    const bool copies = line.event == JournalEvent::was && *link < call.restored.size();
    if (own_mark && !copies) {
        const std::size_t origin = *link == 0 ? 0 : origin_of(call, call.restored[*link - 1]);
        hold(call, line, origin, place);
        call.marks[line.entry] = line.after;
        call.setters[line.entry] = {origin, place};
    } else if (line.event == JournalEvent::merged) {
        hold_merged(call, line);
    } else if (line.event == JournalEvent::kept) {
        call.marks[line.entry] = line.after;
        call.setters[line.entry] = {origin_of(call, line.table), line.from};
    }
}

std::string origin_name(std::string_view identity, std::string_view time, std::string_view desk) {
    if (!identity.starts_with('#')) {
        return std::string(identity);
    }
    std::string started(time);
    started += '\t';
    started += desk;
    return std::string(identity) + "@" + fingerprint_text(fingerprint_of(started));
}

std::optional<JournalLine> take_line(MergedRollCall& call, Taking& taking, const JournalLine& line,
                                     const Roster& roster) {
    std::size_t link = 0;
    if (line.identity != taking.identity) {
        const auto found = std::find(taking.restored.begin(), taking.restored.end(), line.identity);
        if (found == taking.restored.end()) {
            return std::nullopt;
        }
        link = static_cast<std::size_t>(found - taking.restored.begin()) + 1;
    }
    std::string_view origin_identity;
    std::size_t place = 0;
    if (line.event == JournalEvent::was || line.event == JournalEvent::marked) {
        const std::string& origin = link == 0 ? taking.origin : taking.restored_origins[link - 1];
        origin_identity = !origin.empty() ? std::string_view(origin) : std::string_view(line.identity);
        place = link == 0 ? ++taking.place : ++taking.restored_places[link - 1];
        if (line.event == JournalEvent::was && link < taking.restored.size()) {
            return std::nullopt;  // a restore's copy of a mark of the roll call it restores, taken with that one
        }
    } else if (line.event == JournalEvent::merged) {
        origin_identity = line.table;
        place = line.from;
    } else {
        return std::nullopt;  // starts, ends, and the other journal's own choice of marks
    }
    if (origin_identity == call.origins.front()) {
        return std::nullopt;  // a mark of this roll call: here already, in its own lines
    }
    if (line.entry >= entry_count(roster) || id_of(roster, line.entry) != line.id || place == 0) {
        ++taking.unfit;
        return std::nullopt;
    }
    const std::size_t origin = origin_of(call, origin_identity);
    if (place <= held_place(call, line.entry, origin)) {
        ++taking.already;
        return std::nullopt;
    }
    hold(call, line, origin, place);
    ++taking.taken;
    return merged_line(call, line, origin_identity, place);
}

void add_own_damaged_line(MergedRollCall& call, std::string_view text) {
    call.own_places += places_shown(text, call.origins.front());
    for (std::size_t link = 0; link < call.restored.size(); ++link) {
        call.restored_places[link] += places_shown(text, call.restored[link]);
    }
}

void skip_damaged_line(Taking& taking, std::string_view text) {
    taking.place += places_shown(text, taking.identity);
    for (std::size_t link = 0; link < taking.restored.size(); ++link) {
        taking.restored_places[link] += places_shown(text, taking.restored[link]);
    }
}

std::size_t places_shown(std::string_view text, std::string_view identity) {
    constexpr std::size_t kEventToIdentity = 11;
    std::array<std::string_view, kEventToIdentity> events{};  // the last fields, by their number
    std::size_t places = 0;
    std::size_t number = 0;
    for (std::size_t at = 0; at <= text.size(); ++number) {
        const std::size_t end = std::min(text.find('\t', at), text.size());
        const std::string_view field = text.substr(at, end - at);
        std::string_view& slot = events[number % kEventToIdentity];
        if (number >= kEventToIdentity && field == identity && (slot == "was" || slot == "mark")) {
            ++places;
        }
        slot = field;
        at = end + 1;
    }
    return places;
}

const HeldMark* holding_mark(const std::vector<HeldMark>& marks, const std::vector<std::string>& origins) {
    const HeldMark* best = nullptr;
    for (const HeldMark& mark : marks) {
        if (best == nullptr || order_of(mark, origins) > order_of(*best, origins)) {
            best = &mark;
        }
    }
    return best;
}

std::vector<JournalLine> kept_lines(MergedRollCall& call, const Roster& roster) {
    std::vector<JournalLine> lines;
    for (std::size_t entry = 0; entry < call.held.size(); ++entry) {
        const HeldMark* holds = holding_mark(call.held[entry], call.origins);
        if (holds == nullptr) {
            continue;
        }
        const MarkSetter setter = call.setters[entry];
        if (setter.origin == holds->origin && setter.place == holds->place) {
            continue;
        }
        JournalLine kept;
        kept.time = holds->time;
        kept.desk = holds->desk;
        kept.roll_call = call.written;
        kept.event = JournalEvent::kept;
        kept.entry = entry;
        kept.id = id_of(roster, entry);
        kept.before = call.marks[entry];
        kept.after = holds->after;
        kept.table = call.origins[holds->origin];
        kept.from = holds->place;
        kept.identity = call.origins.front();
        call.marks[entry] = holds->after;
        call.setters[entry] = {holds->origin, holds->place};
        lines.push_back(std::move(kept));
    }
    return lines;
}

std::vector<Conflict> conflicts_of(const MergedRollCall& call) {
    std::vector<Conflict> conflicts;
    for (std::size_t entry = 0; entry < call.held.size(); ++entry) {
        const HeldMark* holds = holding_mark(call.held[entry], call.origins);
        const std::size_t first = conflicts.size();
        for (const HeldMark& mark : call.held[entry]) {
            if (holds != nullptr && mark.after != holds->after) {
                conflicts.push_back({entry, holds, &mark});
            }
        }
        std::sort(conflicts.begin() + static_cast<std::ptrdiff_t>(first), conflicts.end(),
                  [&call](const Conflict& a, const Conflict& b) {
                      return order_of(*a.other, call.origins) > order_of(*b.other, call.origins);
                  });
    }
    return conflicts;
}

}  // namespace tolvank
