// The local content databases; their classes live in the files beside this one.
