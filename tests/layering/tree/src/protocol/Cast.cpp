// Refused: a cast of the line's host to the job context.
TJobContext& Job(TLink& link)
{
    return dynamic_cast<TJobContext&>(link.Host());
}
