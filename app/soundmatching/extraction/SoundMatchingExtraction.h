// Connects the sound-matching driver to the shared soundtrack extractor: the driver asks for 8000 Hz
// copies of its files and this hands the request to WavStreamExtractor, waiting for its completion.
//
// Threading: the returned extraction blocks the calling thread (the driver's worker thread) while the
// extractor converts on its own thread; the driver's progress handler is called on the extractor's thread.
#pragma once

#include "app/soundmatching/SoundMatchingGenerator.h"

class SoundMatchingExtraction {
  public:
    // An extraction for SoundMatchingGenerator::setExtraction. It fails (nothing, with a reason) when the
    // extractor does not give one path per file, so offsets are never attributed to the wrong movie.
    static SoundMatchingGenerator::Extraction wavStreamExtraction();
    // Installs wavStreamExtraction() into the shared generator; the application does this once at start-up.
    static void install();
};
