#pragma once

#include <tclap/UnlabeledValueArg.h>

#include <string>

// An argument without a flag (a path, a name) that never takes an argument
// beginning with "-": TCLAP's own would take a mistyped option for the
// operand, so that "--no-such-option" became a path. Such an argument is left
// unmatched instead, and the parser reports it as the parse error it is.
class OperandArg : public TCLAP::UnlabeledValueArg<std::string>
{
public:
    using TCLAP::UnlabeledValueArg<std::string>::UnlabeledValueArg;

    bool processArg(int *i, std::vector<std::string> &args) override
    {
        const std::string &argument = args[static_cast<std::size_t>(*i)];
        if (argument.size() > 1 && argument[0] == '-')
            return false;
        return TCLAP::UnlabeledValueArg<std::string>::processArg(i, args);
    }
};
