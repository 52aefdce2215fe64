// Linked with one module whole and nothing but what it links itself: a use of another library's
// code (a widget in core, say) is an undefined reference here. Never run.
int main()
{
    return 0;
}
