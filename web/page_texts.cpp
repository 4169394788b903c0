/*
 * Holds the page's wording and its error messages in Russian and English, and finds a text by
 * position instead of searching. Each row repeats its own PageText id, which lets a check at
 * compile time prove that a row's index equals its enum value; the lookup depends on that proof.
 * Markers such as %1 stay in the returned text for the caller to fill. The table is constant, so
 * the functions share no changing state and can be called in any order and from any thread.
 */
#include "web/page_texts.h"

namespace qvt {

namespace {

using enum PageText;

// Each row is an id, then the Russian text, then the English one; Language's values index that
// pair. Both texts of a row need the same markers, because the caller fills them without knowing
// the language. Some texts have a form that code relies on: Mission must end in one colon, since
// the list of missions chops its last character to make a column heading, and Weekdays is one
// string of seven names parted by commas, Monday first. OtherLanguage is crossed on purpose: the
// Russian side says "English".
constexpr PageTextRow table[] = {
    {DefaultTitle, {"Статистика сервера Skyvex", "Skyvex server statistics"}},
    {Times, {"Время: %1 · обновлено %2", "Times in %1 · updated %2"}},
    {OtherLanguage, {"English", "Русский"}},
    {StatusHeading, {"Состояние сервера", "Server status"}},
    {Server, {"Сервер:", "Server:"}},
    {Mission, {"Миссия:", "Mission:"}},
    {Players, {"Игроков:", "Players:"}},
    {OnlineFor, {"На связи:", "Up for:"}},
    {Sides, {"Стороны:", "Sides:"}},
    {Red, {"красные", "red"}},
    {Blue, {"синие", "blue"}},
    {Spectators, {"зрители", "spectators"}},
    {Spectator, {"зритель", "spectator"}},
    {StateOn, {"в сети", "online"}},
    {StateOff, {"не в сети", "offline"}},
    {NeverRead, {"Нет данных: база данных ещё ни разу не ответила.", "No data: the database has never answered yet."}},
    {OnlineHeading, {"Пилоты на сервере", "Pilots on the server"}},
    {LiveNote,
     {"Нет связи с базой данных: список пилотов может быть неполным.",
      "The database does not answer: the list of pilots may be incomplete."}},
    {Pilot, {"Пилот", "Pilot"}},
    {Coalition, {"Коалиция", "Side"}},
    {Aircraft, {"Самолёт", "Aircraft"}},
    {FlyingSince, {"В полёте с", "Flying since"}},
    {InTheAir, {"В полёте", "In the air"}},
    {Nobody, {"Никого нет.", "Nobody is flying."}},
    {RecentHeading, {"Последние вылеты", "Latest flights"}},
    {Start, {"Начало", "Start"}},
    {End, {"Конец", "End"}},
    {Date, {"Дата", "Date"}},
    {FlightTime, {"Налёт", "Flight time"}},
    {NoFinishedFlights, {"Нет завершённых вылетов.", "No finished flights."}},
    {AircraftHeading, {"Самолёты за 30 дней", "Aircraft over 30 days"}},
    {FlightsColumn, {"Вылеты", "Flights"}},
    {FlightsCount, {"Вылетов", "Flights"}},
    {NoFlightsIn30Days, {"Нет завершённых вылетов за 30 дней.", "No finished flights in 30 days."}},
    {TopHeading, {"Лучшие пилоты по налёту", "Top pilots by flight time"}},
    {TopChart, {"Налёт лучших пилотов", "Flight time of the top pilots"}},
    {DaysHeading, {"Вылеты по дням", "Flights per day"}},
    {DaysHeadingOver, {"Вылеты по дням за %1 дней", "Flights per day over %1 days"}},
    {DatabaseAway, {"База данных недоступна с %1 (%2)", "The database has not answered since %1 (%2)"}},
    {StatsAway,
     {"Нет связи с базой данных: статистика полётов недоступна.",
      "The database does not answer: flight statistics are unavailable."}},
    {PilotsHeading, {"Пилоты", "Pilots"}},
    {Today, {"Сегодня", "Today"}},
    {Week, {"7 дней", "7 days"}},
    {Month, {"30 дней", "30 days"}},
    {AllTime, {"Всё время", "All time"}},
    {PilotName, {"Имя пилота", "Pilot's name"}},
    {Find, {"Найти", "Search"}},
    {LastSeen, {"Последний раз", "Last seen"}},
    {Higher, {"← Выше", "← Higher"}},
    {Lower, {"Дальше →", "Further →"}},
    {NobodyFound, {"Никого не найдено.", "No pilot found."}},
    {BackToStats, {"← Статистика сервера", "← Server statistics"}},
    {FlightsLabel, {"Вылетов:", "Flights:"}},
    {FlightTimeLabel, {"Налёт:", "Flight time:"}},
    {FirstSeenLabel, {"Впервые:", "First seen:"}},
    {LastSeenLabel, {"Последний раз:", "Last seen:"}},
    {AircraftSection, {"Самолёты", "Aircraft flown"}},
    {Newer, {"← Новее", "← Newer"}},
    {Older, {"Старее →", "Older →"}},
    {PageOf, {"Страница %1 из %2", "Page %1 of %2"}},
    {NoFlightsOnPage, {"Нет вылетов на этой странице.", "No flights on this page."}},
    {PilotTitle, {"%1 — пилот", "%1 — pilot"}},
    {PilotNotFound, {"Пилот не найден", "Pilot not found"}},
    {PilotNotFoundText, {"Пилота «%1» нет в истории полётов.", "There is no “%1” in the flight history."}},
    {Hours, {"%1 ч %2 мин", "%1 h %2 min"}},
    {FlightOne, {"%1 вылет", "%1 flight"}},
    {FlightFew, {"%1 вылета", "%1 flights"}},
    {FlightMany, {"%1 вылетов", "%1 flights"}},
    {MissionsHeading, {"Миссии", "Missions"}},
    {Loaded, {"Загружена", "Loaded"}},
    {Length, {"Длилась", "Length"}},
    {Peak, {"Пик", "Peak"}},
    {PilotsColumn, {"Пилотов", "Pilots"}},
    {NoMissions, {"Миссий ещё не было.", "No mission has run yet."}},
    {Running, {"идёт", "running"}},
    {MissionTitle, {"%1 — миссия", "%1 — mission"}},
    {MissionNotFound, {"Миссия не найдена", "Mission not found"}},
    {MissionNotFoundText, {"Миссии № %1 нет.", "There is no mission run %1."}},
    {LoadedLabel, {"Загружена:", "Loaded:"}},
    {EndedLabel, {"Закончилась:", "Ended:"}},
    {LengthLabel, {"Длилась:", "Length:"}},
    {PeakLabel, {"Пик пилотов:", "Most pilots at once:"}},
    {PilotsLabel, {"Пилотов:", "Pilots:"}},
    {SideUnknown, {"неизвестно", "unknown"}},
    {NoRunFlights, {"Завершённых вылетов в этой миссии нет.", "No finished flights in this mission."}},
    {PulseHeading, {"Пилоты в сети", "Pilots online"}},
    {Last24Hours, {"За 24 часа", "Last 24 hours"}},
    {Last7Days, {"За 7 дней", "Last 7 days"}},
    {Last30Days, {"За 30 дней", "Last 30 days"}},
    {DayPeaks, {"Пик по дням", "Peak per day"}},
    {BusyHours, {"Часы пик: в среднем за 30 дней", "Busy hours: average over 30 days"}},
    {Weekdays, {"Пн,Вт,Ср,Чт,Пт,Сб,Вс", "Mon,Tue,Wed,Thu,Fri,Sat,Sun"}},
    {NoPulse, {"Счёт пилотов в сети ещё не вёлся.", "No count of pilots online kept yet."}},
    {AllMissions, {"Миссии →", "Missions →"}},
    {NotFoundError, {"адрес не найден", "not found"}},
    {MethodError, {"метод не разрешён", "method not allowed"}},
    {DatabaseError, {"база данных недоступна", "database unavailable"}},
    {HostError, {"этот сервер не отвечает на это имя", "this server does not serve that host name"}},
    {LangError, {"lang: нужно ru или en", "lang must be ru or en"}},
    {DaysError, {"days: целое число от 1 до 366", "days must be a whole number from 1 to 366"}},
    {PeriodError, {"period: нужно today, 7d, 30d или all", "period must be today, 7d, 30d or all"}},
    {SortError, {"sort: нужно time, flights, last или name", "sort must be time, flights, last or name"}},
    {OrderError, {"order: нужно asc или desc", "order must be asc or desc"}},
    {SearchError, {"search: один раз, до 64 знаков", "search must be given once, at most 64 characters"}},
    {LimitError, {"limit: целое число от 1 до 1000", "limit must be a whole number from 1 to 1000"}},
    {OffsetError, {"offset: целое число от 0 до 1000000", "offset must be a whole number from 0 to 1000000"}},
    {NameError, {"name: нужно ровно одно", "name must be given once"}},
    {PageError, {"page: целое число от 1 до 10000", "page must be a whole number from 1 to 10000"}},
    {NoPilotError, {"такого пилота нет", "no such pilot"}},
    {IdError, {"id: целое число от 1 до 9999999", "id must be a whole number from 1 to 9999999"}},
    {SpanError, {"span: нужно 24h, 7d или 30d", "span must be 24h, 7d or 30d"}},
    {NoMissionError, {"такой миссии нет", "no such mission run"}},
};

// A row left out or out of order would show another text: the table follows the enum.
constexpr bool in_order()
{
    // Compares the id written in a row with the row's index. With Times and OtherLanguage swapped,
    // index 1 would carry OtherLanguage while PageText(1) is Times, and the result would be false.
    for (int i = 0; i < int(std::size(table)); ++i)
        if (table[i].id != PageText(i))
            return false;
    // The loop looks only at rows that exist, so a row missing at the very end would pass it; the
    // size comparison catches that. Count has to stay the last enumerator and has no row of its
    // own, which makes its value the number of texts.
    return std::size(table) == size_t(PageText::Count);
}
// A new PageText value without its row, or a row put in the wrong place, stops the build here.
// Only ids and their number are checked: a row with its two languages swapped still compiles.
static_assert(in_order(), "one row per PageText, in its order");

} // namespace

// Neither index is checked against the table, so the id must be a real text and never Count. The
// UTF-8 bytes are decoded into a new QString at each call, with markers left in: PageOf in English
// comes back as "Page %1 of %2", ready for two values.
QString page_text(Language language, PageText id) { return QString::fromUtf8(table[int(id)].texts[int(language)]); }

// A view of the table itself, not a copy; the table lives as long as the program, so the span may
// be kept.
std::span<const PageTextRow> page_text_table() { return table; }

} // namespace qvt
