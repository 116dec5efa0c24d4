// Help > About: the dialog (resource 155) that shows the version, the
// program folder, the program's fixed capacities and the resources of the
// machine and of this run (processors, threads, available and allocated
// memory), with the acknowledgements, a summary of the system and a new
// mail to the support address behind its three buttons. It changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/canvas.h"

constexpr int about_box_dialog_id = 155;
// Where the support button's new mail is addressed.
extern const char* const support_address;

// The menu command: runs the dialog modally.
void show_about_box();
// The program's 30 x 30 icon, shown in the About box.
platform::Canvas program_icon();
// "Acknowledgements": the text in the help dialog, until its OK.
void show_acknowledgements();
// "System Info": processor, memory and operating system in the help dialog.
void show_system_information();
// The support button: a new mail to support_address with the subject
// "Question about Brindlewick" (a mailto link); a failure is passed over.
void contact_support();

// Starts the desktop's process monitor and writes "Task manager " with 1
// (started) or 0 to the run log; no control of the box calls it.
void start_task_manager();

// A size in GB rounded to one decimal, halves away from zero.
float gigabytes_one_decimal(double gb);
// The text of field 1054: the physical memory the program occupies now
// (its resident set) in GB to one decimal, 4 characters.
std::string allocated_memory_text();
// Available physical memory in bytes (0 when it cannot be read).
int64_t available_memory_bytes();
// The lines of "System Info".
std::string system_information_text();
