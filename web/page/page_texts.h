#pragma once
// Every text of the statistics page, the pilots' pages and the JSON errors, in each language
// the page speaks: one table, one row per text, so that no text exists in one language only.
// Texts with %1, %2 are filled with QString::arg in one pass.
#include <QString>
#include <span>

namespace qvt {

enum class Language { Russian, English };
inline constexpr int language_count = 2;

enum class PageText {
    DefaultTitle,
    Times,
    OtherLanguage,
    StatusHeading,
    Server,
    Mission,
    Players,
    OnlineFor,
    Sides,
    Red,
    Blue,
    Spectators,
    Spectator,
    StateOn,
    StateOff,
    NeverRead,
    OnlineHeading,
    LiveNote,
    Pilot,
    Coalition,
    Aircraft,
    FlyingSince,
    InTheAir,
    Nobody,
    RecentHeading,
    Start,
    End,
    Date,
    FlightTime,
    NoFinishedFlights,
    AircraftHeading,
    FlightsColumn,
    FlightsCount,
    NoFlightsIn30Days,
    TopHeading,
    TopChart,
    DaysHeading,
    DaysHeadingOver,
    DatabaseAway,
    StatsAway,
    PilotsHeading,
    Today,
    Week,
    Month,
    AllTime,
    PilotName,
    Find,
    LastSeen,
    Higher,
    Lower,
    NobodyFound,
    BackToStats,
    FlightsLabel,
    FlightTimeLabel,
    FirstSeenLabel,
    LastSeenLabel,
    AircraftSection,
    Newer,
    Older,
    PageOf,
    NoFlightsOnPage,
    PilotTitle,
    PilotNotFound,
    PilotNotFoundText,
    Hours,
    FlightOne,
    FlightFew,
    FlightMany,
    MissionsHeading,
    Loaded,
    Length,
    Peak,
    PilotsColumn,
    NoMissions,
    Running,
    MissionTitle,
    MissionNotFound,
    MissionNotFoundText,
    LoadedLabel,
    EndedLabel,
    LengthLabel,
    PeakLabel,
    PilotsLabel,
    SideUnknown,
    NoRunFlights,
    PulseHeading,
    Last24Hours,
    Last7Days,
    Last30Days,
    DayPeaks,
    BusyHours,
    Weekdays,
    NoPulse,
    AllMissions,
    OnlineNow,
    OnlineNowText,
    RankLabel,
    RankOf,
    SidesSection,
    PilotMissions,
    SidesOver30Days,
    NotFoundError,
    MethodError,
    DatabaseError,
    HostError,
    LangError,
    DaysError,
    PeriodError,
    SortError,
    OrderError,
    SearchError,
    LimitError,
    OffsetError,
    NameError,
    PageError,
    NoPilotError,
    IdError,
    SpanError,
    NoMissionError,
    Count
};

// The JSON errors' texts come last, from this one on.
inline constexpr PageText first_error_text = PageText::NotFoundError;

struct PageTextRow {
    PageText id;
    const char *texts[language_count]; // UTF-8, by Language
};

QString page_text(Language language, PageText id);
// The whole table, in PageText order: what a test checks a page against.
std::span<const PageTextRow> page_text_table();

} // namespace qvt
