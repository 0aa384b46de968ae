#pragma once
// The solution-control set-up: the working values of the step control from
// the analysis options, the integration constants, the initial conditions,
// and two set-up services of the input set-up (the DOF map of an element and
// the history directory).
#include <cstdint>
#include <span>
#include <string>

namespace solver::driver {

// Once per pass, from SETFLE. The three arguments are passed on to the
// damper reader.
void SET_SOLUTION_CONTROL();

// The integration constants for INTEGRATION_SCHEME and the current
// increment; theta (or gamma) and beta may be rewritten with their defaults.
void TIME_INTEG_CONST(float& theta_or_gamma, float& beta);

// Initial displacements, velocities and accelerations (".INI" on a fresh run).
void INIT_NODAL_STATE();

// Opens a scratch file of the problem by kind ("D" direct access with the
// record length, "F" formatted, else unformatted sequential), deleting an
// existing one first; returns the file-unit slot (binary kinds) or 0.
std::int32_t OPEN_SCRATCH(std::string_view suffix, char kind, std::int32_t record_length);

// The hints printed before a stop on divergence.
void PRINT_DIVERGENCE_HINTS();

// The DOF map of the current element for the profile (type codes 6, 8, 18,
// 22, 23, 32 and 33): element DOF count and second count.
void GROUP_TYPE_CODES(std::int32_t& dof_count, std::int32_t& second_count);

// Creates the element history directory ".NP1" for elements 1..E.
void SIZE_NP1(std::int32_t highest_element);

// NSTEP for a span e - s and first increment f: the number of increments
// that reach the end, (e - s) / f when it is a whole number (within 1e-4),
// else the next whole number (the last step is then shorter, fixed_step_end).
std::int32_t step_count(double span, double first_increment);
// A 4-byte input time as the decimal it was given as: the shortest decimal
// that reads back as the same 4-byte value (0.1f is 0.1, 1/160 is 0.00625).
double widened_time(float x);
// The end time of run step k of a run without automatic stepping: start + k
// dt, the end time for the last step (so that it ends there, even when the
// span is no whole number of increments) and never past it.
double fixed_step_end(std::int32_t run_step);
// x x 1000 rounded in 4-byte arithmetic and divided by 1000.
double rounded_input(float x, double scale = 1000.0);

} // namespace solver::driver
