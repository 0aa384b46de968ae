#pragma once
// The analysis driver's shared records. Each is one instance with a reset();
// the records that hold the state of one solution pass are reset together by
// reset_pass_records() at the start of every pass (the model, the analysis
// options, the problem name and the run-wide words stay).
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace solver::driver {

// Phase timers of a pass, in hundredths of a second, in the order of the
// timing table of the final report.
enum Timer : int {
    TIMER_INPUT = 0,      // input data transfer (set-up)
    TIMER_ADDRESS,        // address, block and mass computation
    TIMER_STIFFNESS,      // structure stiffness
    TIMER_LOADS,          // load vectors
    TIMER_DECOMPOSITION,  // LDL decomposition
    TIMER_REDUCTION,      // forward reduction and back-substitution
    TIMER_GAP,            // gap iterations
    TIMER_DISP_PRINT,     // printout of displacements
    TIMER_STRESS,         // stresses and stress printout
    TIMER_RESULTS,        // postprocessing files
    TIMER_COUNT
};

struct SolverControl {
    std::int32_t sparse = 0;     // 1: sparse direct solver
    std::int32_t iterative = 0;  // 1: iterative solver (both 0: skyline)
    // Two-pass run of models with surface-to-surface contact.
    std::int32_t second_pass = 0;        // set by the run end before the second pass
    std::int32_t contact_pass_mode = 0;  // contact mode the first pass chose (1 or 2)
    std::int32_t pass_request = 0;
    std::int32_t pass_pending = 0;
    bool element_stop = false;  // an element routine showed its own stop message
    // Presets read by the iterative-solver bridge, the out-of-core sparse
    // solver and the connector set-up.
    std::array<std::int32_t, 3> presets{};
    std::int32_t sparse_saving = 0;  // 1: the sparse factor must fit in a fifth of the free memory
    std::array<std::int32_t, 2> substeps{1, 1};  // sub-step counts of the explicit scheme
    double explicit_factor = 0;      // explicit step factor
    std::int64_t BLOCK_LEN = 0;      // skyline block length in 8-byte words
    std::array<std::int64_t, TIMER_COUNT> timers{};
    std::int64_t total_seconds = 0;  // run time of the final report
    void reset() { *this = SolverControl{}; }
};
extern SolverControl SOLVER_CONTROL;

// Abort flag and progress-screen defaults. The abort flag: 0 the run goes
// on; 1 a stop was requested, the run ends in order at the next poll; 2 the
// run ends without the final report. Both threads write it.
struct RunFlags {
    std::atomic<std::int32_t> abort{0};
    std::int32_t default_colour = 0;  // text colour index of other kinds
    std::int32_t kind2_colour = 0;
    std::int32_t kind3_colour = 0;
    std::int32_t background = 0;
    std::int32_t marker_row = 0;      // row of the "<---" marker of SCREEN_DATA
    void reset();
};
extern RunFlags RUN_FLAGS;

struct RunSizes {
    std::int32_t ANALYSIS_KIND = 0;  // 0 static, 5 dynamic
    std::int64_t NWK = 0;            // matrix elements of the skyline
    std::int32_t MK = 0;             // maximum half bandwidth
    std::int32_t words_per_real = 2;
    std::int32_t output_requests = 0;  // sum of (8/1)..(8/20)
    std::int32_t output_ranges = 0;    // ranges of (8/41)..(8/60) with a non-zero last number
    void reset() { *this = RunSizes{}; }
};
extern RunSizes RUN_SIZES;

// The state of the step control (the fields the set-up writes).
struct StepState {
    std::int32_t RUN_STEP = 0;       // step within this run
    std::int32_t global_step = 0;    // restart step + RUN_STEP
    float step_time = 0;             // current time
    double dt = 0;                   // time increment
    std::int32_t NSTEP = 0;
    std::int32_t INTEGRATION_SCHEME = 0;  // 0 static, 1 Wilson-theta, 2 Newmark, 3 central difference
    std::int32_t converged = 0;      // STEP_CONVERGED: -1 true, 0 false
    std::array<std::int32_t, 2> output_interval{};
    std::int32_t output_counter = 0;
    std::array<std::int32_t, 3> print_tables{};  // displacement, velocity, acceleration tables
    std::array<std::int32_t, 2> dynamic_step_words{};
    std::array<double, 11> c{};      // integration constants c0..c10
    std::int32_t NONLINEAR = 0;      // non-linearity indicator
    std::int32_t nonlinear2 = 0;     // second indicator (large-strain shells)
    std::int32_t plastic_groups = 0; // groups with material option 1, 2, 5, 12, 13, 14
    std::int32_t gap_count = 0;      // gap elements
    std::int32_t gap_groups = 0;
    std::int32_t ilc_count = 0;      // inertia loads of ".ILC"
    std::int64_t element_storage = 0;  // storage words of the counted groups
    std::int32_t element_count = 0;    // elements of the counted groups
    double model_size = 0;           // diagonal of the element-node bounding box
    std::int32_t restart_marker = 0;
    std::int32_t disp_control_eq = 0;  // equation of the displacement-controlled DOF
    std::int32_t gravity_load_flag = 0;
    std::int32_t nonconvex = 0;
    // Words of the element passes, read by the element routines.
    std::int32_t STRESS_PASS_KIND = 0;  // 0 outside the stress pass; 1 print, 2 ".STN" output, 3 both, 4 state update only
    std::int32_t REFORM_COUNT = 0;      // re-formations of the stiffness within the step
    double LOAD_SCALE = 1.0;            // load scale of the step (face loads are added times it)
    std::int32_t stiffness_kept = 0;    // 1: the stiffness of the previous step serves again
    std::int32_t print_table_flag = 0;  // sum of the three print-table selection words
    std::int32_t stress_pass_word = 0;  // 1 while the stress pass runs (element routines test it)
    // The solution control of the pass is set up: the step words above hold
    // its state (before that, the last converged state stored in ".MAS" by an
    // earlier run still stands).
    bool solution_set = false;
    void reset() { *this = StepState{}; }
};
extern StepState STEP_STATE;

struct StepLimits {
    double dtmin = 0, dtmax = 0;  // DTMIN/DTMAX, or DARCMIN/DARCMAX under arc length
    double end_time = 0;
    double prev_increment = 0;
    double accum_increment = 0;
    double step_end_time = 0;     // time at the end of the step
    double start_time = 0;
    double fixed_increment = 0;   // the increment as given (steps without automatic stepping)
    void reset() { *this = StepLimits{}; }
};
extern StepLimits STEP_LIMITS;

struct StepScratch {
    double CONV_TOL = 0, CONV_TOL_SQ = 0;
    double second_tolerance = 0;
    // Sums of squares of the out-of-balance load over the free equations at
    // the first and at the current iteration (divergence test).
    double FIRST_NORM = 0, CUR_NORM = 0;
    void reset() { *this = StepScratch{}; }
};
extern StepScratch STEP_SCRATCH;

struct StepReset {
    std::int32_t reason = 0;       // STEP_RESET_REASON
    std::int32_t retries = 0;
    std::int32_t repeat_asked = 0;  // 1: the failed fixed step is to be made again from its start
    double step_limit = 0;         // step-limit value read by the stop-situation message
    std::int32_t geometric_groups = 0;
    double plastic_factor = 0;
    float strain_limit = 0;        // strain-increment limit
    std::array<double, 2> element_control{};
    std::int32_t INSTAB_COUNT = 0;
    std::int32_t friction_state = 0;
    // Report-once flags of the element increment checks (rotation, creep,
    // creep per point, plastic, wrinkling, logarithmic strain).
    std::array<std::int32_t, 6> report_once{};
    double creep_strain = 0, creep_second = 0;  // in/out values of the creep check
    // Words of the current element group and point, written by the element
    // group routines and read by the element cores and material kernels.
    double geometric_factor = 1.0;      // factor of the initial-stress stiffness
    std::int32_t elem_dofs = 0;         // DOF count of the current element
    std::int32_t GROUP_LDISP_WORD = 0;  // large-displacement option in force: 0 small, 1 U.L., 2 T.L.
    std::int32_t GROUP_CREEP_WORD = 0;  // creep option of the group
    std::int32_t TRESCA_SWITCH = 0;     // 1: Tresca yield surface
    std::int32_t material_temp_word = 0;  // temperature-dependence code of the element's material set
    std::int32_t min_subincrements = 1; // smallest sub-increment count of the plasticity updates
    std::int32_t ldisp_note_printed = 0;  // the large-displacement note was printed
    double shape_factor = 1.0;          // yield-surface shape factor of the current point (1: von Mises)
    // Element words the group start sets before a group's elements besides
    // the smallest sub-increment count above: two element scale factors and
    // a further switch.
    std::array<double, 2> element_scales{1.0, 1.0};
    std::int32_t group_switch = 1;
    void reset() { *this = StepReset{}; }
};
extern StepReset STEP_RESET;

struct LoadStepCtl {
    double RAYLEIGH_K = 0, RAYLEIGH_M = 0;
    std::int32_t RAYLEIGH_FLAG = 0;
    std::int32_t dampers = 0;
    std::int32_t second_vector_switch = 0;  // element routines leave a second element vector (ELEM2_FLAG)
    std::array<std::int32_t, 100> table{};
    void reset() { *this = LoadStepCtl{}; }
};
extern LoadStepCtl LOAD_STEP_CTL;

// Effective constants of the time integration.
struct CreepPcgControl {
    std::array<double, 6> e{};
    // Creep-rate step control: the largest relative change of a point's
    // creep rate in the step, the counts of steps above the two ratio limits,
    // the limits, and the two once-only question flags.
    double RATIO_EDOTMX = 0;
    std::int32_t NR_EDOTMX0 = 0, NR_EDOTMX = 0;
    double ratio_limit0 = 1000, ratio_limit = 10;
    std::int32_t count_limit0 = 10, count_limit = 100;
    std::array<std::int32_t, 2> asked{};
    void reset() { *this = CreepPcgControl{}; }
};
extern CreepPcgControl CREEP_PCG_CONTROL;

struct StorageSizes {
    std::int64_t start_free_words = 0;  // free words at the start of the run (W0)
    std::int64_t allocated_words = 0;   // words of the arrays the run allocated
    std::int64_t work_words = 0;        // main work array, 4-byte words
    std::int64_t work_reals = 0;        // the same in reals
    std::int64_t block_capacity = 0;    // skyline block capacity, 4-byte words
    std::int32_t restart_data = 0;
    std::int32_t history_switch = 0;
    std::int32_t FORMATION_COUNT = 0;   // element formation passes of the run
    void reset() { *this = StorageSizes{}; }
};
extern StorageSizes STORAGE_SIZES;

// The steps whose results are written (sorted, distinct, at most 5000).
struct ResultStepList {
    std::vector<std::int32_t> steps;
    void reset() { *this = ResultStepList{}; }
};
extern ResultStepList RESULT_STEP_LIST;

// The load-vector counts read from ".LDT" and the record numbers of the
// load-vector store derived from them.
struct LoadCounts {
    std::array<std::int32_t, 7> record1{};
    std::array<std::int32_t, 5> record2{};
    std::array<std::int32_t, 108> record3{};
    std::int32_t NEQ = 0, VEC_LEN = 0;
    std::int32_t A = 0, B = 0;        // load-pattern records L (1 when ".LDT" says 0), temperature-pattern records T
    std::int32_t curves = 0;          // C as used (at least 1 when P was 0)
    std::int32_t presc_read = 0;      // P as read
    std::int32_t reactions = 0;
    std::int32_t PRESC_COUNT = 0;     // prescribed-value slots: VEC_LEN - NEQ
    // Prescribed non-zero displacements: P as used (at least 1), and the
    // base it was raised from (1 when P was read as 0, else 0), so that
    // PRESC_DISP_COUNT > PRESC_BASE_COUNT says the model has some.
    std::int32_t PRESC_DISP_COUNT = 0, PRESC_BASE_COUNT = 0;
    // The record numbers of the load-vector store follow from A (the number
    // of load-pattern records, L) by the one record map of load_store.h
    // (lds_records()); those of ".NTP" follow from B (T) in the load vector.
    std::int32_t lds_unit = 0;        // unit of the load-vector store, 0 = not open
    bool lds_reached = false;         // the set-up opened the load-vector store
    void reset() { *this = LoadCounts{}; }
};
extern LoadCounts LOAD_COUNTS;

// The stiffness-update pass after a converged step and the words the
// assembly leaves for the element routine.
struct ElemUpdateCtl {
    // 0 outside the update pass; 1 update the elements that touch a prescribed
    // or constraint-node equation; 2 every element; 3 as 1 with bonding,
    // surface contact or connectors.
    std::int32_t STIFF_UPDATE_CODE = 0;
    std::int32_t ELEM_ACTIVE = 0;      // 1: the element takes part (IN_BLOCK)
    std::int32_t ELEM_LAST_BLOCK = 0;  // -1: no free equation beyond the current range
    void reset() { *this = ElemUpdateCtl{}; }
};
extern ElemUpdateCtl ELEM_UPDATE_CTL;

// Byte positions in ".IDA" that the step header writers use (24N, 24N + 32,
// 24N + 64 and the end of the gap blocks), kept by IDA_UPDATE.
struct IdaPositions {
    std::int64_t header = 0, control = 0, gap_state = 0, end = 0;
    std::int32_t kind = 0;  // IDA_KIND: analysis kind of the run that wrote the file
    void reset() { *this = IdaPositions{}; }
};
extern IdaPositions IDA_POSITIONS;

// Resets the records of one solution pass.
void reset_pass_records();

} // namespace solver::driver
