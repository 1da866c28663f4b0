-- The demo transfers database: a few transfers, some of them ready to be sent.
create table transfers (
    id integer primary key,
    created datetime not null,
    payee text not null,
    account text not null,
    amount decimal(12, 2) not null,
    currency text not null default 'RUB',
    status text not null check (status in ('draft', 'ready', 'sent'))
);
insert into transfers (created, payee, account, amount, currency, status) values
    ('2026-12-30 09:15:00', 'ООО "Ромашка"', '40702810900000001234', 125000.50, 'RUB', 'ready'),
    ('2026-12-30 10:02:41', 'ИП Петров, А.В.', '40802810400000005678', 8400.00, 'RUB', 'ready'),
    ('2026-12-30 11:30:00', 'АО Север', '40702810100000009012', 56000.00, 'RUB', 'sent'),
    ('2026-12-31 08:45:12', 'Smith & Co', 'DE89370400440532013000', 1999.99, 'EUR', 'ready'),
    ('2026-12-31 09:00:00', 'ООО Вектор', '40702810700000003456', 300.00, 'RUB', 'draft');
