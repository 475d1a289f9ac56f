#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "Orvento has no window yet: this build holds the profile catalogue, "
                           "the encoder command line and the process runner.\n";
    return 0;
}
