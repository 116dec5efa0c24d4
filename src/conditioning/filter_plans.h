// The transform plans of the frequency-domain filters: FFTW's forward and
// inverse single-precision real transforms of 2^20 points, in place, made
// once per process and shared by every thread. Which algorithm FFTW picks decides
// the last bits of the filtered samples, so the choice must be the same on
// every run for a replayed filter history to rebuild the samples it was
// recorded on:
// - by default (tests, benchmarks, tools) the plans are FFTW_ESTIMATE
//   plans, chosen without timing and so the same on every run;
// - the program instead times the candidates once on its computer
//   (FFTW_MEASURE, about twice as fast to run) and keeps FFTW's record of
//   the choice (its "wisdom") in a file beside the settings; every later
//   run reads the file at start-up and rebuilds exactly the same plans.
//   (The timing is not cut short: FFTW does not record a plan whose timing
//   ran out of time, so the next run would time again and might choose
//   another.)
// Another computer, another processor, or another FFTW version may choose
// differently, so filtered samples can differ in their last bits from one
// computer to another (never between runs, or between serial and parallel
// runs, on one computer while the file is kept).
#pragma once

#include <string>

#include <fftw3.h>

// Name of the wisdom file in the program's folder.
inline constexpr const char* filter_plans_file_name = "bw_fftw_wisdom.txt";

// Plans kept in `wisdom_path` from now on: reads the file when it exists
// (a file that FFTW cannot read is noted in the run log and replaced when
// the plans are next made); plans that the file does not hold are made
// with `rigour` (FFTW_MEASURE for the program: timed, several seconds once
// per computer; tests pass FFTW_ESTIMATE to exercise the file quickly) and
// written to it. Start-up calls it.
void use_filter_plan_file(const std::string& wisdom_path, unsigned rigour = FFTW_MEASURE);

// The rigour start-up passes for the program's plan file: FFTW_MEASURE.
// The scenario runner sets FFTW_ESTIMATE before start-up, so that a
// scenario that filters does not spend its first twenty seconds timing.
extern unsigned program_filter_plan_rigour;

// How many times this process made the plans anew for a plan file (that
// is, did not find them in it).
int filter_plan_timings();

// The two plans (made on first use, under FFTW's planner lock; the first
// measured plans of a computer take several seconds and say so in the
// Messages dialog). False when FFTW could not make them.
bool get_filter_plans(fftwf_plan& forward, fftwf_plan& inverse);

// FFTW's own description of the two plans ("" before they are made).
std::string filter_plan_description();

// Drops the plans and every choice FFTW remembers, and goes back to
// estimated plans (tests: a fresh process). Nobody may be filtering.
void forget_filter_plans();
