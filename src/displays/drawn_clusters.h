// What the windows that draw clusters drew, and how each follows when work
// changes those clusters under it.
//
// Each drawing notes its clusters as they were: particular clusters (the
// cluster-waveform window's cluster, the pair window's pair, the
// principal components of a cluster or a pair, a unit's correlograms) or
// every cluster (the voltage record's events in their clusters' colours,
// the sorted waveforms, the confusion matrix of all units). A cluster is
// noted by its number and by its identity, a fingerprint of its events (their
// indices and times): a cluster renumbered, merged, split, cleaned or deleted
// is no longer the one the window drew, even under the same number. With
// them each drawing notes what else it read (graphics/clusters_drawn.h):
//   voltage record: events, their clusters' centre channels where it
//     draws events there, samples, masks (traces in grey); grey scale:
//     samples;
//   sorted waveforms: templates on every channel (Templates view); events
//     aligned by their offsets on the channels of their clusters' lists,
//     samples, masks (Events view);
//   cluster-waveform window: events (aligned by their offsets where
//     Preferences say so), templates, samples, masks; pair window with
//     events: events aligned by their offsets, templates, samples, masks,
//     the pair's template shift; pair window with templates: templates,
//     masks, the pair's template shift;
//   principal components and their feature against time: events aligned
//     by their offsets, templates, samples, masks, and for a pair its
//     template shift; heights against time: the centre channels and
//     samples;
//   template image: events, samples, masks; spatio-temporal view:
//     templates on every channel;
//   correlograms and cross-correlograms: events only (their times);
//   autocorrelation images and graphs, confusion matrix: events with
//     their offsets (their times in ms take them in);
//   template deviations, amplitude distributions: events aligned by their
//     offsets, templates, samples (and masks); ISI heights: samples.
//
// When work that changed the state lets it go (an Autosort run, a dialog's
// merge, delete, split or renumbering, Event detection's Start, a work file
// read, a filter, a mask changed, Make test waveform's OK), every open
// window whose record no longer holds (its clusters, or what else it drew
// from, are no longer as it drew them) follows: the windows whose drawing
// reads the state as it is are drawn
// again (the voltage record, the sorted waveforms, the cluster-waveform and
// principal-component windows for the current cluster, the feature-versus-
// time window, the pair window for its pair; each as its dialog's opening
// draws it: the sorted waveforms with Autoscale on at the scales chosen
// from the templates now held, the cluster-waveform and pair windows with
// Preferences' autoscale of voltage and positions on at the scales View's
// opening chooses), the pair window closes when
// its pair is no longer two clusters, and a window that cannot be drawn
// again from what is left (a correlogram, a template image, an analysis's
// graph, or a window whose cluster is gone) is cleared and loses any cluster
// its title named. A window drawn in a colouring other than the one in use
// (displays/event_colouring.h: a dialog that coloured it by labels has
// closed) follows the same way. While a paused run has lent the state out,
// the windows it drew stay as it drew them; one of particular clusters
// drawn before the run, whose clusters it changed, is cleared with a title
// naming no cluster and follows once the run has let the state go.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "graphics/clusters_drawn.h"

// How the window `unit` follows a change of its clusters: a routine that
// draws it again from the state as it is (and notes what it drew), or
// clears it with show_no_clusters. Installed at start-up by a stage above
// this one that draws the window; an empty routine takes it away. Without
// one, the voltage record, the cluster-waveform window, the pair window,
// the sorted waveforms and the principal-component window (a cluster's
// picture) are drawn again as this stage draws them, and any other window
// is cleared by show_no_clusters.
void set_window_follower(int32_t unit, std::function<void()> follow);
// The window is cleared to its background and its title names no cluster
// (the window's own title without a cluster, or `title` when given); its
// record is dropped. An unopened window is left alone.
void show_no_clusters(int32_t unit);
void show_no_clusters(int32_t unit, const std::string& title, uint32_t background_bgr);

// The window's follow when it shows what the current cluster is: the
// principal components of the current cluster drawn again (cleared when
// there is no current cluster). Used by the pair stage's follower for the
// window's single-cluster pictures.
void follow_pc_window_of_current_cluster();

// The windows whose clusters changed, or whose colouring is no longer the
// one in use, follow: at once while the sorting state is free, else as soon
// as it is; while a paused run lends it out, those it did not draw are
// cleared. GUI thread.
void windows_follow_cluster_changes();
