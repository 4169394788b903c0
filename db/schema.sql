-- The database the program mirrors the game server into. Run it once against your server:
--   mariadb -u root -p < db/schema.sql
-- Texts are Windows-1251: the program talks cp1251 on its connection.
CREATE DATABASE IF NOT EXISTS skyvex CHARACTER SET cp1251 COLLATE cp1251_general_ci;
USE skyvex;

-- Pilots online now. A second insert of the same name must fail: the program then updates
-- the pilot's coalition and aircraft instead.
CREATE TABLE IF NOT EXISTS online (
    name      VARCHAR(32) NOT NULL,
    coalition VARCHAR(16) NOT NULL,
    aircraft  VARCHAR(10) NOT NULL,
    UNIQUE KEY name (name)
) ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin;

-- The mission now loaded: at most one row.
CREATE TABLE IF NOT EXISTS cur_mission (
    mission TEXT NOT NULL
) ENGINE=InnoDB DEFAULT CHARSET=cp1251;

-- One row per flight. time_out 00:00:00 marks a flight still in progress; records shorter
-- than two minutes are deleted when they close. side is the coalition the pilot flew for (the
-- feed's code: 0 spectator, 1 red, 2 blue) and run_id the mission run the flight began in; both
-- are NULL, not known, for flights written before they were kept or while no mission was loaded.
-- The keys hold every column the statistics page reads, so that it reads the keys alone instead
-- of every row: `day` begins with the moment a flight started, so a period's sums and each day
-- of the page's own zone (which need not be the server's) are read along it; `flights` is a
-- pilot's flights newest first, paged by key, and his time per aircraft. `name` serves the
-- program's lookups of a pilot's open flight.
CREATE TABLE IF NOT EXISTS history (
    id       INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    `date`   DATE NOT NULL,
    name     VARCHAR(32) NOT NULL,
    aircraft VARCHAR(10) NOT NULL,
    time_in  TIME NOT NULL,
    time_out TIME NOT NULL,
    time_sum TIME NOT NULL,
    side     TINYINT UNSIGNED NULL DEFAULT NULL,
    run_id   INT UNSIGNED NULL DEFAULT NULL,
    KEY name (name, time_out, time_sum, `date`, time_in),
    KEY day (`date`, time_in, time_out, time_sum, name, aircraft),
    KEY flights (name, `date`, time_in, id, time_out, time_sum, aircraft),
    -- A mission run's flights, summed into its row of mission_runs.
    KEY runs (run_id),
    -- The statistics page's sums by side: a pilot's, and his mission runs (`sides`), and a
    -- period's (`day_sides`, beginning with a flight's start like `day`).
    KEY sides (name, side, run_id, time_out, time_sum),
    KEY day_sides (`date`, time_in, side, time_out, time_sum)
) ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin;

-- One row per mission run: from the moment the mission was loaded until the next mission, the
-- game server's disconnection or the program's stop (NULL while it runs). peak is the most
-- pilots online at once during it; pilots, flights and seconds sum its closed flights (those
-- that began in it), recomputed from history whenever one of them closes. A run is known by
-- the moment it was loaded: written again, it is not doubled.
CREATE TABLE IF NOT EXISTS mission_runs (
    id      INT UNSIGNED NOT NULL AUTO_INCREMENT PRIMARY KEY,
    mission VARCHAR(255) NOT NULL,
    loaded  DATETIME NOT NULL,
    ended   DATETIME NULL DEFAULT NULL,
    peak    SMALLINT UNSIGNED NOT NULL DEFAULT 0,
    pilots  INT UNSIGNED NOT NULL DEFAULT 0,
    flights INT UNSIGNED NOT NULL DEFAULT 0,
    seconds BIGINT UNSIGNED NOT NULL DEFAULT 0,
    UNIQUE KEY loaded (loaded),
    -- The run still open, which the next load or the disconnection ends.
    KEY ended (ended)
) ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin;

-- The game server's connected periods: from its connection to its disconnection, or to the
-- program's stop (NULL while it lasts).
CREATE TABLE IF NOT EXISTS server_periods (
    connected    DATETIME NOT NULL PRIMARY KEY,
    disconnected DATETIME NULL DEFAULT NULL
) ENGINE=InnoDB;

-- The pilots online: a row for each minute in which the count changed, with its highest count
-- and the count at the minute's last change (which holds until the next row). Minutes older
-- than [other] pulse_days (90 by default) are summed into one row an hour in pulse_hours.
CREATE TABLE IF NOT EXISTS pulse (
    minute  DATETIME NOT NULL PRIMARY KEY,
    peak    SMALLINT UNSIGNED NOT NULL,
    closing SMALLINT UNSIGNED NOT NULL
) ENGINE=InnoDB;
CREATE TABLE IF NOT EXISTS pulse_hours (
    hour    DATETIME NOT NULL PRIMARY KEY,
    peak    SMALLINT UNSIGNED NOT NULL,
    closing SMALLINT UNSIGNED NOT NULL
) ENGINE=InnoDB;

-- Each pilot's closed flights summed, kept by the program beside every close of a flight so
-- that the statistics page never sums the whole history for a visitor. Filled from history
-- when the table is made; each row is recomputed from history whenever one of its pilot's
-- flights closes or is pruned, so writing an event twice changes nothing.
CREATE TABLE IF NOT EXISTS pilot_totals (
    name       VARCHAR(32) NOT NULL PRIMARY KEY,
    flights    INT UNSIGNED NOT NULL,
    seconds    BIGINT UNSIGNED NOT NULL,
    first_seen DATETIME NOT NULL,
    last_start DATETIME NOT NULL,
    last_seen  DATETIME NOT NULL,
    -- The leaderboard's first page in each order, without sorting every pilot.
    KEY by_time (seconds DESC, name),
    KEY by_flights (flights DESC, name),
    KEY by_last (last_seen DESC, name)
) ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin
SELECT name, COUNT(*) AS flights, SUM(GREATEST(TIME_TO_SEC(time_sum), 0)) AS seconds,
       MIN(TIMESTAMP(`date`, time_in)) AS first_seen, MAX(TIMESTAMP(`date`, time_in)) AS last_start,
       MAX(TIMESTAMP(`date`, time_in) + INTERVAL GREATEST(TIME_TO_SEC(time_sum), 0) SECOND) AS last_seen
FROM history WHERE time_out <> '00:00:00' GROUP BY name;

-- The pilots whose closed flights anyone but the program inserted, changed or deleted (an
-- administrator's statements, an import), noted by the triggers below; the program sums their
-- totals again within a minute and takes the notes. Its own session says who it is
-- (@skyvex_mirror) and sums its own changes itself.
CREATE TABLE IF NOT EXISTS pilot_changes (
    name VARCHAR(32) NOT NULL PRIMARY KEY,
    seen BIGINT UNSIGNED NOT NULL
) ENGINE=InnoDB DEFAULT CHARSET=cp1251 COLLATE=cp1251_bin;

DELIMITER //
CREATE TRIGGER IF NOT EXISTS history_noted_insert AFTER INSERT ON history FOR EACH ROW
IF @skyvex_mirror IS NULL AND NEW.time_out <> '00:00:00' THEN
    INSERT INTO pilot_changes VALUES (NEW.name, 1) ON DUPLICATE KEY UPDATE seen = seen + 1;
END IF//
CREATE TRIGGER IF NOT EXISTS history_noted_update AFTER UPDATE ON history FOR EACH ROW
IF @skyvex_mirror IS NULL AND (OLD.time_out <> '00:00:00' OR NEW.time_out <> '00:00:00') THEN
    INSERT INTO pilot_changes VALUES (OLD.name, 1) ON DUPLICATE KEY UPDATE seen = seen + 1;
    INSERT INTO pilot_changes VALUES (NEW.name, 1) ON DUPLICATE KEY UPDATE seen = seen + 1;
END IF//
CREATE TRIGGER IF NOT EXISTS history_noted_delete AFTER DELETE ON history FOR EACH ROW
IF @skyvex_mirror IS NULL AND OLD.time_out <> '00:00:00' THEN
    INSERT INTO pilot_changes VALUES (OLD.name, 1) ON DUPLICATE KEY UPDATE seen = seen + 1;
END IF//
DELIMITER ;
