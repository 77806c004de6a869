#pragma once
// Small video and sound files made by the tests with FFmpeg's encoders.

#include <QString>

namespace TestVideo {

// A video of `frames` frames at `fps` (MPEG-4 part 2; container chosen by the
// file's extension: ".mp4", ".avi", ".mov"). Frame i is flat grey of level
// greyLevel(i, frames), so a decoded frame tells its own index. False on failure.
bool makeVideo(const QString& fileName, int width, int height, int frames, int fps);
int greyLevel(int frame, int frames);
// A file holding one PCM sound stream of `seconds` and no video (".avi", ".mov").
bool makeSoundOnly(const QString& fileName, double seconds);

} // namespace TestVideo
