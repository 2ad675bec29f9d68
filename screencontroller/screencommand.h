#pragma once

#include <QString>

// How a command of a screen command file is carried out.
enum class CommandKind {
    // A command line for the system command interpreter.
    Shell = 1,
    // Bytes for the serial line, written as hexadecimal numbers separated by
    // single blanks.
    Hex = 2,
};

// One command of a screen command file. The answers and the mask are byte
// strings like the command; they only mean something for Hex commands.
struct ScreenCommand
{
    QString command;
    QString answerOn;
    QString answerOff;
    QString mask;
    CommandKind kind = CommandKind::Shell;

    // A command without text is one the file did not give.
    bool exists() const { return !command.isEmpty(); }
};
