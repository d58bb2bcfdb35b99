#include "downloader/song_output.h"

#include "platform/log.h"

#include <QDebug>
#include <QMessageLogger>

void SongOutput::console(const QString &text)
{
    add(Console, LogPlace{nullptr, 0, nullptr}, text);
}

void SongOutput::info(const LogPlace &at, const QString &text)
{
    add(Info, at, text);
}

void SongOutput::warning(const LogPlace &at, const QString &text)
{
    add(Warning, at, text);
}

void SongOutput::replay()
{
    const QList<Line> lines = std::move(held_);
    held_.clear();
    mode_ = Direct;
    for (const Line &line : lines)
        write(line);
}

void SongOutput::add(Kind kind, const LogPlace &at, const QString &text)
{
    Line line{kind, at, text};
    if (mode_ == Held)
        held_.append(line);
    else
        write(line);
}

void SongOutput::write(const Line &line)
{
    const QMessageLogger at(line.at.file, line.at.line, line.at.function);
    switch (line.kind) {
    case Console: console_line(line.text); break;
    // Streamed rather than formatted: a title may hold a NUL.
    case Info: at.info().noquote() << line.text; break;
    case Warning: at.warning().noquote() << line.text; break;
    }
}
