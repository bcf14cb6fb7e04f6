#pragma once

#include "Tests/Support/Files.h"

/// How far the sound comes before the picture, in seconds; negative if it comes after.
struct SoundLead {
    double least;
    double most;
    double first;  ///< At the first beep.
    double last;   ///< At the last.
};

/// What a recording of the scene says about itself, once decoded. Times are in seconds.
class Reading {
public:
    /// Throws if the file does not hold both pictures and sound.
    explicit Reading(const fs::path& file);

    double VideoBytesPerSecond() const { return m_videoBytes / m_pictures.back().time; }
    /// The share of the pictures due that show a moment of their own.
    double DistinctShare(int frameRate) const;
    /// Over all beeps. Throws if a beep is missing.
    SoundLead Lead() const;
    /// The scene's time up to which there is both picture and sound, in a recording without pauses.
    double End() const;
    /// The pictures in the file, and the seconds of sound.
    size_t Pictures() const { return m_pictures.size(); }
    double SoundSeconds() const { return m_soundEnd; }

private:
    struct Picture {
        double time;   ///< In the file.
        double clock;  ///< What the scene's clock reads in it.
    };

    std::vector<Picture> m_pictures;
    std::vector<double> m_beeps;
    double m_videoBytes = 0;
    double m_soundEnd = 0;
};
