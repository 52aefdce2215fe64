// Links a pure module whole with nothing but what it links itself: a use of any other library's
// code (a widget in core, say) is an undefined reference here. Never run.
int main()
{
    return 0;
}
