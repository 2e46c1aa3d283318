#pragma once

#include <QString>

#include <optional>

// The three first numbers of a system release: major, minor and bug-fix.
struct SystemVersion
{
    int major = 0;
    int minor = 0;
    int bugFix = 0;

    // The leading numbers of a kernel release as uname gives it
    // ("6.1.0-18-amd64" is 6.1.0, "6.8" is 6.8.0); numbers it lacks are 0.
    static SystemVersion fromRelease(const QString& release);
    // One to three decimal numbers joined by "." and nothing else ("10.5" is
    // 10.5.0); no value otherwise.
    static std::optional<SystemVersion> parse(const QString& text);

    QString toString() const;
};

bool operator<(const SystemVersion& a, const SystemVersion& b);
bool operator==(const SystemVersion& a, const SystemVersion& b);
