# The command line every command of scripts/ shares (sourced, POSIX sh):
#
#     . "$(dirname "$0")/lib/options.sh"
#     check_options <arguments taken> '<usage line>' "$@"
#
# -h or --help prints the usage line and the command's head comment and exits 0;
# an option the command does not take, or more arguments than it takes,
# prints what was wrong and the usage line on standard error and exits 2.
# "any" as the count leaves every other argument to the command (one that
# hands them on to a program with options of its own).
check_options() {
    _taken=$1
    _usage=$2
    shift 2
    _name=${0##*/}
    _count=0
    for _argument in "$@"; do
        case $_argument in
        -h | --help)
            # The usage line, then the comment lines after "#!" up to the
            # first line of code.
            printf 'usage: %s\n\n' "$_usage"
            sed -n -e '1d' -e '/^#/!q' -e 's/^# \{0,1\}//p' "$0"
            exit 0
            ;;
        -?*)
            if [ "$_taken" != any ]; then
                printf '%s: unknown option %s\nusage: %s\n(%s --help says more)\n' \
                    "$_name" "$_argument" "$_usage" "${_usage%% *}" >&2
                exit 2
            fi
            ;;
        esac
        _count=$((_count + 1))
    done
    if [ "$_taken" != any ] && [ "$_count" -gt "$_taken" ]; then
        printf '%s: too many arguments\nusage: %s\n(%s --help says more)\n' "$_name" "$_usage" "${_usage%% *}" >&2
        exit 2
    fi
}

# For a command whose one optional argument is a count: anything but a
# positive whole number is refused as check_options refuses an option.
check_count() {
    _usage=$1
    shift
    case ${1-1} in
    '' | *[!0-9]* | 0*)
        printf '%s: not a positive number: %s\nusage: %s\n(%s --help says more)\n' \
            "${0##*/}" "$1" "$_usage" "${_usage%% *}" >&2
        exit 2
        ;;
    esac
}

# For a command that hands its arguments to a QtTest program: test function
# names and QtTest's own options (with their values) pass, any other option
# is refused as check_options refuses one, before anything is built.
check_qtest_arguments() {
    _usage=$1
    shift
    while [ $# -gt 0 ]; do
        case $1 in
        -iterations | -median | -minimumvalue | -minimumtotal | -maxwarnings | -o | -perfcounter | -seed)
            if [ $# -lt 2 ]; then
                printf '%s: %s needs a value\nusage: %s\n' "${0##*/}" "$1" "$_usage" >&2
                exit 2
            fi
            shift
            ;;
        -silent | -v1 | -v2 | -vs | -txt | -csv | -xml | -lightxml | -junitxml | -tap | -teamcity | -functions | \
            -datatags | -callgrind | -perf | -perfcounterlist | -tickcounter | -eventcounter | -nocrashhandler | \
            -random) ;;
        -?*)
            printf '%s: unknown option %s\nusage: %s\n(%s --help says more)\n' \
                "${0##*/}" "$1" "$_usage" "${_usage%% *}" >&2
            exit 2
            ;;
        esac
        shift
    done
}
